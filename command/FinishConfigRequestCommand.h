#pragma once

#include <memory>
#include <string>

#include "command/SettingsReplacingCommand.h"

namespace orvf {

// "FinishConfig": replaces the plant settings in one step (logger
// attributes refreshed) and starts logging again on them.
class FinishConfigRequestCommand : public SettingsReplacingCommand {
public:
    FinishConfigRequestCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~FinishConfigRequestCommand() override;

protected:
    std::shared_ptr<SendReplyCommand> WithoutRequestData(LoggerLifecycleControl& control) override;
    std::shared_ptr<SendReplyCommand> Replace(Received& received) override;
};

}  // namespace orvf
