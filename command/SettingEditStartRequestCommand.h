#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "SettingEditStartForLogger": hands out SystemSetting.xml as stored and
// opens a settings edit.
class SettingEditStartRequestCommand : public ReceiveRequestCommand {
public:
    SettingEditStartRequestCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~SettingEditStartRequestCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
