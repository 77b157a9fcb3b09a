/*
 * Reads six parameters as pairs of flag and value, saves the chosen values in one call and then
 * notifies the output-control side. The notification follows a successful save only, and its
 * result becomes the reply, so an error reply can also come after the settings have changed.
 */
#include "command/EditOutputControlParameterCommand.h"

#include <cstdint>

#include "command/PvocdOutcome.h"
#include "control/OutputControlManager.h"
#include "foundation/Constants.h"
#include "settings/SystemSettingXmlManager.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

EditOutputControlParameterCommand::EditOutputControlParameterCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

EditOutputControlParameterCommand::~EditOutputControlParameterCommand() = default;

std::shared_ptr<SendReplyCommand> EditOutputControlParameterCommand::Execute() {
    const Parameters parameters = GetParameters();
    const std::string need_plant_id = Parameter(parameters, "1");
    const std::string plant_id = Parameter(parameters, "2");
    const std::string need_stand_alone = Parameter(parameters, "3");
    const std::string stand_alone = Parameter(parameters, "4");
    const std::string need_url = Parameter(parameters, "5");
    const std::string url = Parameter(parameters, "6");
    // An empty plant id is a value: it empties the setting.
    if (need_plant_id.empty() || need_stand_alone.empty() || stand_alone.empty() || need_url.empty() ||
        url.empty()) {
        // Values are required even when not chosen: with parameter "5" set to "0", an empty URL
        // still ends here.
        return CreateErrorReply(kStatusCode400, "Parameter error.");
    }
    // One bit for each setting to change: plant id and stand-alone value give 1 | 4 = 5. A flag
    // text other than "1" leaves its bit clear.
    std::int32_t flags = 0;
    if (need_plant_id == "1") flags |= 1;
    if (need_url == "1") flags |= 2;
    if (need_stand_alone == "1") flags |= 4;
    // Values not chosen go in as empty texts, so the bit alone tells a plant id to be emptied from
    // one to be left as it is.
    const bool saved = SystemSettingXmlManager::GetInstance()->ChangeOutputControlSettings(
        flags, (flags & 1) ? plant_id : "", (flags & 2) ? url : "", (flags & 4) ? stand_alone : "");
    if (!saved) return PvocdOutcome(false, "Edit SystemSetting.xml error.").Reply(*this);
    return PvocdOutcome::FromReply(OutputControlManager::GetInstance()->ChangeSettingNotify()).Reply(*this);
}

}  // namespace orvf
