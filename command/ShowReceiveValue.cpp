#include "command/ShowReceiveValue.h"

#include <cstdio>
#include <functional>
#include <string>

#include "command/HtmlText.h"
#include "foundation/TimeStamp.h"
#include "message/MeasurementValue.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/XmlDeviceInfo.h"
#include "upload/MeasurementValueManager.h"

namespace orvf {

namespace {

using Lookup = std::function<void(const MeasurementValueManager&, const std::string& physical_id,
                                  const XmlDeviceInfo& device, MeasurementValueList& values)>;

// The three collectors differ only in the catalogue's list they ask for.
void Collect(const Lookup& lookup, ShowReceiveValue::ValueRecordList& out) {
    SystemSettingXmlManager::DeviceInfoList devices;
    SystemSettingXmlManager::GetInstance()->GetXmlDeviceInfoList(devices);
    const MeasurementValueManager* catalogue = MeasurementValueManager::GetInstance();
    for (const auto& device : devices) {
        if (!device) continue;
        char key[32];
        std::snprintf(key, sizeof key, "%02d%02d", static_cast<int>(device->GetChannelNo()),
                      static_cast<int>(device->GetAddressNo()));
        MeasurementValueList values;
        lookup(*catalogue, key, *device, values);
        for (const auto& value : values) {
            if (value) out.push_back({value, device});
        }
    }
}

}  // namespace

void ShowReceiveValue::GetDeviceMeasurementValues(ValueRecordList& out) {
    Collect(
        [](const MeasurementValueManager& catalogue, const std::string& id, const XmlDeviceInfo& device,
           MeasurementValueList& values) { catalogue.GetMeasurementValues(id, device.GetDeviceType(), values); },
        out);
}

void ShowReceiveValue::GetAllDeviceMeasurementValues(ValueRecordList& out) {
    Collect(
        [](const MeasurementValueManager& catalogue, const std::string& id, const XmlDeviceInfo& device,
           MeasurementValueList& values) { catalogue.GetAllMeasurementValues(id, device.GetDeviceType(), values); },
        out);
}

void ShowReceiveValue::GetZelMeasurementValues(ValueRecordList& out) {
    Collect([](const MeasurementValueManager& catalogue, const std::string& id, const XmlDeviceInfo&,
               MeasurementValueList& values) { catalogue.GetZelMeasurementValues(id, values); },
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
        page += "<tr><td>" + HtmlText::Escape(record.device->GetDeviceName()) + "</td><td>" +
                HtmlText::Escape(record.value->GetDisplayName()) + "</td><td>" +
                HtmlText::Escape(record.value->GetBranchNo()) + "</td>";
        if (!time) {
            page += "<td></td><td></td>";
        } else {
            char number[64];
            std::snprintf(number, sizeof number, "%.3f", value);
            page += "<td>" + time->FormatLocal("%Y-%m-%d %H:%M:%S") + "</td><td>" + number +
                    HtmlText::Escape(record.value->GetUnit()) + "</td>";
        }
        page += "</tr>";
    }
    return page;
}

}  // namespace orvf
