#pragma once

#include <memory>
#include <string>

#include "command/SettingsReplacingCommand.h"

namespace orvf {

// "SettingEditEndForLogger": takes the edited plant settings: checks them,
// sends them to the cloud server when they cooperate with it, saves them,
// stops logging and loads them, and ends the settings edit. The daemon is
// then meant to be restarted (the marker files tell the outside).
class SettingEditEndRequestCommand : public SettingsReplacingCommand {
public:
    SettingEditEndRequestCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~SettingEditEndRequestCommand() override;

protected:
    std::shared_ptr<SendReplyCommand> WithoutRequestData(LoggerLifecycleControl& control) override;
    std::shared_ptr<SendReplyCommand> Replace(Received& received) override;
};

}  // namespace orvf
