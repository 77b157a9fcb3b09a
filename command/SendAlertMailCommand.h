#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "AlertMailSendForLogger": has the cloud server send a test alert mail of
// a level and relays its answer.
class SendAlertMailCommand : public ReceiveRequestCommand {
public:
    SendAlertMailCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~SendAlertMailCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
