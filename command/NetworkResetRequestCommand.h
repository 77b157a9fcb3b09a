/*
 * Declares a command that passes its id, name and request data to the base class and reports the
 * script's outcome through Execute's reply.
 */
#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "NetworkReset": runs the network-reset script.
class NetworkResetRequestCommand : public ReceiveRequestCommand {
public:
    NetworkResetRequestCommand(const std::string& id, const std::string& command_name,
                               Poco::XML::Element* request_data);
    ~NetworkResetRequestCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
