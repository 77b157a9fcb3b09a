/*
 * Gathers measurement values and renders them as an HTML table. Both list methods leave the
 * pairing of values and devices to DeviceValueCollector and differ just in the catalogue query
 * they pass in. CreateHtml builds its rows from the shorter, built-in list.
 */
#include "command/ShowReceiveValue.h"

#include <cstdio>
#include <string>

#include "command/HtmlText.h"
#include "foundation/TimeStamp.h"
#include "message/MeasurementValue.h"
#include "settings/XmlDeviceInfo.h"
#include "upload/MeasurementValueManager.h"

namespace orvf {

void ShowReceiveValue::GetDeviceMeasurementValues(ValueRecordList& out) {
    // The collector calls this function to fill the values of a device; the device type selects
    // which values the catalogue gives.
    DeviceValueCollector::Collect(
        [](const MeasurementValueManager& catalogue, const std::string& id, const XmlDeviceInfo& device,
           MeasurementValueList& values) { catalogue.GetMeasurementValues(id, device.GetDeviceType(), values); },
        out);
}

void ShowReceiveValue::GetAllDeviceMeasurementValues(ValueRecordList& out) {
    DeviceValueCollector::Collect(
        [](const MeasurementValueManager& catalogue, const std::string& id, const XmlDeviceInfo& device,
           MeasurementValueList& values) { catalogue.GetAllMeasurementValues(id, device.GetDeviceType(), values); },
        out);
}

std::string ShowReceiveValue::CreateHtml() {
    std::string page =
        "<!DOCTYPE html><head><meta charset=\"UTF-8\"/><title>Measurement Value</title></head>"
        "<h1>Measurement Value</h1><table border=\"1\" cellspacing=\"0\" cellpadding=\"5\"><tr>";
    for (const char* heading : {"Device name", "Item name", "Branch number", "Time", "Value"}) {
        page += std::string("<th>") + heading + "</th>";
    }
    page += "</tr>";
    ValueRecordList records;
    GetDeviceMeasurementValues(records);
    for (const auto& record : records) {
        double value = 0.0;
        const std::shared_ptr<TimeStamp> time = record.value->GetTimeAndValue(&value);
        // Names, branch numbers and units are escaped, so a "<" or "&" in them shows as text and
        // doesn't break the table.
        page += "<tr><td>" + HtmlText::Escape(record.device->GetDeviceName()) + "</td><td>" +
                HtmlText::Escape(record.value->GetDisplayName()) + "</td><td>" +
                HtmlText::Escape(record.value->GetBranchNo()) + "</td>";
        // No time means the value was never measured; the two empty cells keep the row at five
        // columns, and the 0.0 set above is not shown as a reading.
        if (!time) {
            page += "<td></td><td></td>";
        } else {
            char number[64];
            // Rounds to three decimals, so 12.3456 gives "12.346". The size limit cuts a very
            // large number to 63 characters instead of writing past the buffer.
            std::snprintf(number, sizeof number, "%.3f", value);
            page += "<td>" + time->FormatLocal("%Y-%m-%d %H:%M:%S") + "</td><td>" + number +
                    HtmlText::Escape(record.value->GetUnit()) + "</td>";
        }
        page += "</tr>";
    }
    return page;
}

}  // namespace orvf
