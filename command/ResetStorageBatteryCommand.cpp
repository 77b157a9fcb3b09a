/*
 * Writes one fixed ECHONET property to each listed household solar power unit and reports success
 * only if all writes succeeded. The writes are collected first and sent afterwards, so a list
 * without a usable unit is answered before any write goes out. Each failure, from a missing list
 * to a single failed write, gives the same 500 reply, which doesn't tell which unit it was.
 */
#include "command/ResetStorageBatteryCommand.h"

#include <vector>

#include "command/EchonetParameterMap.h"
#include "command/LoggerLifecycleControl.h"
#include "foundation/Constants.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/XmlDataDeviceList.h"
#include "settings/XmlDataEntryList.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

namespace {

const char kResetFailed[] = "蓄電池リセットにてEPC書き込みに失敗しました。";
const char kResetEpc[] = "0xF1";
const char kResetData[] = "0xFF";

}  // namespace

ResetStorageBatteryCommand::ResetStorageBatteryCommand(const std::string& id, const std::string& command_name,
                                                       Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

ResetStorageBatteryCommand::~ResetStorageBatteryCommand() = default;

std::shared_ptr<SendReplyCommand> ResetStorageBatteryCommand::Execute() {
    const auto device_list = SystemSettingXmlManager::GetInstance()->GetDeviceList();
    const auto units = device_list ? device_list->GetHouseHoldSolarPowerGenerationDeviceList() : nullptr;
    if (!units || units->GetEntries().empty()) return CreateErrorReply(kStatusCode500, kResetFailed);

    std::vector<EchonetParameterMap::Map> writes;
    for (const auto& unit : units->GetEntries()) {
        // Null entries are skipped; a list of nothing else leaves writes empty and fails below.
        if (!unit) continue;
        EchonetParameterMap::Map parameters;
        parameters[EchonetParameterMap::kClassCode] = kEchonetClassSolarPower;
        parameters[EchonetParameterMap::kMakerCode] = kOwnManufacturerCode;
        // The serial number is the only value that differs between units.
        parameters[EchonetParameterMap::kSerial] = unit->GetSerialNumber();
        parameters[EchonetParameterMap::kEpc] = kResetEpc;
        parameters[EchonetParameterMap::kWriteData] = kResetData;
        writes.push_back(std::move(parameters));
    }
    if (writes.empty()) return CreateErrorReply(kStatusCode500, kResetFailed);

    const auto control = LoggerLifecycleControl::Get();
    bool all_written = true;
    // Only a return of 1 counts as written, and without a control each write counts as 0. With
    // returns 1, 0, 1 all three units are asked and the reply is still the failure.
    for (const auto& parameters : writes) {
        // Every unit is written, also after one that failed.
        if ((control ? control->WriteToEchonetDevice(parameters) : 0) != 1) all_written = false;
    }
    return all_written ? CreateSuccessReply() : CreateErrorReply(kStatusCode500, kResetFailed);
}

}  // namespace orvf
