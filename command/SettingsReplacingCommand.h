#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

class LoggerLifecycleControl;
class SystemSettingReplacement;
class SystemSettingXmlManager;

// What "FinishConfig", "ReceiveConfig" and "SettingEditEndForLogger" share:
// the command lock and the logger core (CommandLifecycleScope), the settings
// in force as they were (SystemSettingReplacement), the `logger` element of
// requestData and its check in a manager of its own. Each command then does
// its own steps (Replace) or answers a request without requestData its own
// way (WithoutRequestData).
class SettingsReplacingCommand : public ReceiveRequestCommand {
public:
    ~SettingsReplacingCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() final;

protected:
    // The received settings, checked.
    struct Received {
        LoggerLifecycleControl& control;
        SystemSettingReplacement& replacement;
        // The `logger` element of requestData, for trees of its own.
        Poco::XML::Element* logger;
        // The received tree loaded into a manager of its own.
        std::unique_ptr<SystemSettingXmlManager> checked;
        // The length of the received tree's compact text (XmlNode::ToText).
        std::uint64_t text_size;
    };

    // `check_failure_code`: the code of a received file that fails its
    // check.
    SettingsReplacingCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data,
                             const char* tag, const std::string& check_failure_code);

    virtual std::shared_ptr<SendReplyCommand> WithoutRequestData(LoggerLifecycleControl& control) = 0;
    virtual std::shared_ptr<SendReplyCommand> Replace(Received& received) = 0;

    const char* const tag_;

private:
    const std::string check_failure_code_;
};

}  // namespace orvf
