#pragma once

#include <memory>
#include <string>

#include "command/SettingsReplacingCommand.h"

namespace orvf {

// "ReceiveConfig": replaces the plant settings with the file as received
// and starts logging again on them.
class ReceiveConfigRequestCommand : public SettingsReplacingCommand {
public:
    ReceiveConfigRequestCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~ReceiveConfigRequestCommand() override;

protected:
    std::shared_ptr<SendReplyCommand> WithoutRequestData(LoggerLifecycleControl& control) override;
    std::shared_ptr<SendReplyCommand> Replace(Received& received) override;
};

}  // namespace orvf
