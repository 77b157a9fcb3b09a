/*
 * Declares a query that adds no state of its own: Execute works from the request parameters that
 * the base class holds.
 */
#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "GetDeviceConfigForLogger": answers one device definition file.
class GetDeviceConfigCommand : public ReceiveRequestCommand {
public:
    GetDeviceConfigCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~GetDeviceConfigCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
