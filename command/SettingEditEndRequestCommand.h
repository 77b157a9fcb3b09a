#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "SettingEditEndForLogger": takes the edited plant settings: checks them,
// sends them to the cloud server when they cooperate with it, saves them,
// stops logging and loads them, and ends the settings edit. The daemon is
// then meant to be restarted (the marker files tell the outside).
class SettingEditEndRequestCommand : public ReceiveRequestCommand {
public:
    SettingEditEndRequestCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~SettingEditEndRequestCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
