/*
 * Turns the latest measured values into reply records. Execute collects pairs of value and device
 * from ShowReceiveValue and hands them to AppendRecords, which formats them and counts on from the
 * index it is given. The index belongs to the caller, so a derived command can add further records
 * with continuing numbers.
 */
#include "command/GetLatestMeasurementData.h"

#include <cstdio>

#include "foundation/TimeStamp.h"
#include "message/MeasurementValue.h"
#include "settings/XmlDeviceInfo.h"
#include "upload/RecordDataElement.h"
#include "upload/ResponseDataElement.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

GetLatestMeasurementData::GetLatestMeasurementData(const std::string& id, const std::string& command_name,
                                                   Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

GetLatestMeasurementData::~GetLatestMeasurementData() = default;

// Reads and advances next_index: on entry it is the first number to use, on return the next free
// one.
void GetLatestMeasurementData::AppendRecords(const ShowReceiveValue::ValueRecordList& records,
                                             ResponseDataElement& data, int* next_index) {
    for (const auto& pair : records) {
        // Skipped before a number is taken, so an incomplete pair leaves no gap in the numbering.
        if (!pair.value || !pair.device) continue;
        double value = 0.0;
        // Time and value come from one call, so they belong together; a null time means there is
        // no measurement.
        const std::shared_ptr<TimeStamp> time = pair.value->GetTimeAndValue(&value);
        std::string text;
        std::string time_text;
        // Without a time both texts stay empty, which keeps a value that was never measured apart
        // from a real zero, sent as "0.000".
        if (time) {
            char number[64];
            std::snprintf(number, sizeof number, "%.3f", value);
            text = number;
            time_text = time->ToString();
        }
        auto record = std::make_shared<RecordDataElement>(text, (*next_index)++);
        record->SetAttribute("device", pair.device->GetDeviceName());
        record->SetAttribute("name", pair.value->GetDisplayName());
        record->SetAttribute("branch", pair.value->GetBranchNo());
        record->SetAttribute("t", time_text);
        record->SetAttribute("unit", pair.value->GetUnit());
        record->SetAttribute("MeasurementId", pair.value->GetMeasurementId());
        data.AddChild(record);
    }
}

// A query of live values: no command lock, and the reply holds its data
// element even when no record follows.
std::shared_ptr<SendReplyCommand> GetLatestMeasurementData::Execute() {
    auto data = std::make_shared<ResponseDataElement>();
    ShowReceiveValue::ValueRecordList records;
    ShowReceiveValue::GetDeviceMeasurementValues(records);
    int index = 0;
    AppendRecords(records, *data, &index);
    return CreateSuccessReply(data);
}

}  // namespace orvf
