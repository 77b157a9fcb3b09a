/*
 * Runs the common first part of the commands that replace the settings and hands over to their own
 * steps. Execute checks that the command may run, records the settings in force, and loads the
 * received tree into a separate manager, so a bad tree is turned down before Replace is called.
 */
#include "command/SettingsReplacingCommand.h"

#include "command/CommandLifecycleScope.h"
#include "command/SystemSettingReplacement.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/XmlNode.h"
#include "settings/SystemSettingXmlManager.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

SettingsReplacingCommand::SettingsReplacingCommand(const std::string& id, const std::string& command_name,
                                                   Poco::XML::Element* request_data, const char* tag,
                                                   const std::string& check_failure_code)
    : ReceiveRequestCommand(id, command_name, request_data), tag_(tag), check_failure_code_(check_failure_code) {}

SettingsReplacingCommand::~SettingsReplacingCommand() = default;

std::shared_ptr<SendReplyCommand> SettingsReplacingCommand::Execute() {
    const CommandLifecycleScope scope(tag_);
    // Control() is used without a check further down, so this return has to come first.
    if (auto refusal = scope.Refusal(*this)) return refusal;
    // Made before any step of the commands, so it records the completion state and time zone they
    // are about to replace.
    SystemSettingReplacement replacement(tag_);

    if (request_data_ == nullptr) return WithoutRequestData(scope.Control());
    Poco::XML::Element* logger = SystemSettingReplacement::FindLogger(request_data_);
    if (logger == nullptr) {
        LoggerLog::Error(tag_, "Load SystemSetting.xml fail. logger tag not found.");
        return CreateErrorReply(kStatusCode400, "Load SystemSetting.xml failed. logger tag not found.");
    }
    auto tree = std::make_unique<XmlNode>(nullptr, logger);
    // Measured now because the tree is moved away on the next line.
    const std::uint64_t text_size = tree->ToText().size();
    std::unique_ptr<SystemSettingXmlManager> checked = SystemSettingReplacement::CheckLoad(std::move(tree));
    if (!checked) {
        LoggerLog::Error(tag_, "Load SystemSetting.xml fail.");
        return CreateErrorReply(check_failure_code_, "Load SystemSetting.xml failed.");
    }
    // Holds references to the scope's control and to the local replacement, so it must not be kept
    // beyond the call to Replace.
    Received received{scope.Control(), replacement, logger, std::move(checked), text_size};
    return Replace(received);
}

}  // namespace orvf
