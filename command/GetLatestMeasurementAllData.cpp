/*
 * Extends the latest-values reply to all values of the devices and adds the analog meter's power.
 * The device records come from the inherited AppendRecords, whose running index then numbers the
 * analog record. That record is added only in analog mode and when a power value can be read.
 */
#include "command/GetLatestMeasurementAllData.h"

#include <cstdio>

#include "control/SelfConsumptionControl.h"
#include "foundation/TimeStamp.h"
#include "upload/RecordDataElement.h"
#include "upload/ResponseDataElement.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

GetLatestMeasurementAllData::GetLatestMeasurementAllData(const std::string& id, const std::string& command_name,
                                                         Poco::XML::Element* request_data)
    : GetLatestMeasurementData(id, command_name, request_data) {}

GetLatestMeasurementAllData::~GetLatestMeasurementAllData() = default;

std::shared_ptr<SendReplyCommand> GetLatestMeasurementAllData::Execute() {
    auto data = std::make_shared<ResponseDataElement>();
    ShowReceiveValue::ValueRecordList records;
    ShowReceiveValue::GetAllDeviceMeasurementValues(records);
    int index = 0;
    // Leaves the index at the next free number: after 12 device records, numbered 0 to 11, the
    // analog record becomes 12.
    AppendRecords(records, *data, &index);

    SelfConsumptionControl* control = SelfConsumptionControl::GetInstance();
    double watts = 0.0;
    std::shared_ptr<TimeStamp> time;
    // The mode is tested first, so outside analog mode the power value is not even requested.
    if (control->IsAnalogMode() && control->GetAnalogPowerValue(&watts, &time)) {
        char number[64];
        // The value is held in watts and sent in kilowatts: 1500.0 becomes "1.500".
        std::snprintf(number, sizeof number, "%.3f", watts / 1000.0);
        auto record = std::make_shared<RecordDataElement>(number, index);
        record->SetAttribute("device", "アナログメーター");
        record->SetAttribute("name", "電力");
        record->SetAttribute("branch", "");
        // A power value may come without a time, which is then sent as an empty text.
        record->SetAttribute("t", time ? time->ToString() : "");
        record->SetAttribute("unit", "kW");
        record->SetAttribute("MeasurementId", "");
        data->AddChild(record);
    }
    return CreateSuccessReply(data);
}

}  // namespace orvf
