/*
 * Answers the communication state of the configured devices by joining two lists. The settings
 * give the entries and their order, the lifecycle control gives the flags of the running
 * controllers, and channel plus address link the two. A first pass writes the states into the
 * entries, a second turns the entries into records.
 */
#include "command/GetDeviceCommunicationStateCommand.h"

#include <cstdint>
#include <vector>

#include "command/LoggerLifecycleControl.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/XmlDeviceInfo.h"
#include "upload/RecordDataElement.h"
#include "upload/ResponseDataElement.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

namespace {

constexpr std::int32_t kStateFailed = 0;
constexpr std::int32_t kStateAnswered = 1;
constexpr std::int32_t kStateNotYetAnswered = 255;

}  // namespace

GetDeviceCommunicationStateCommand::GetDeviceCommunicationStateCommand(const std::string& id,
                                                                       const std::string& command_name,
                                                                       Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

GetDeviceCommunicationStateCommand::~GetDeviceCommunicationStateCommand() = default;

// A query: it reads two flags of each running controller and takes no
// command lock.
std::shared_ptr<SendReplyCommand> GetDeviceCommunicationStateCommand::Execute() {
    SystemSettingXmlManager::DeviceInfoList entries;
    SystemSettingXmlManager::GetInstance()->GetXmlDeviceInfoList(entries);
    // Without configured devices the reply is a success that carries no data element.
    if (entries.empty()) return CreateSuccessReply();

    const auto control = LoggerLifecycleControl::Get();
    // Without a control the list is empty, the matching loop does nothing and the entries are
    // reported with the state they came with.
    const std::vector<LoggerLifecycleControl::DeviceCommunication> devices =
        control ? control->GetDeviceCommunications() : std::vector<LoggerLifecycleControl::DeviceCommunication>();
    for (const auto& device : devices) {
        for (const auto& entry : entries) {
            if (!entry || entry->GetChannelNo() != device.channel || entry->GetAddressNo() != device.address) continue;
            // The error flag is tested first: a device that has responded before but now has an
            // error gives 0, not 1.
            entry->SetState(device.communication_error ? kStateFailed
                            : device.has_responded     ? kStateAnswered
                                                       : kStateNotYetAnswered);
            // Only the first entry with this channel and address takes the state; a later
            // duplicate keeps its own.
            break;
        }
    }

    auto records = std::make_shared<ResponseDataElement>();
    int index = 0;
    for (const auto& entry : entries) {
        if (!entry) continue;
        // The index grows only for entries that are present, so a null one between two others
        // leaves the numbers 1 and 2 without a gap.
        auto record = std::make_shared<RecordDataElement>(std::to_string(entry->GetState()), ++index);
        record->SetAttribute("channel", std::to_string(entry->GetChannelNo()));
        record->SetAttribute("address", std::to_string(entry->GetAddressNo()));
        record->SetAttribute("name", entry->GetDeviceName());
        records->AddChild(record);
    }
    return CreateSuccessReply(records);
}

}  // namespace orvf
