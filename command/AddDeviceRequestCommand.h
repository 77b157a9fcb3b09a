#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "AddDeviceForLogger", "UpdateDeviceForLogger": writes (adds or replaces) the
// device definition file a request carries and restarts logging, so that
// the channel controllers load it.
class AddDeviceRequestCommand : public ReceiveRequestCommand {
public:
    AddDeviceRequestCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~AddDeviceRequestCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
