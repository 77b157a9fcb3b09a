#include "command/ShowReceiveValue.h"

#include <cstdio>
#include <functional>
#include <string>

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

}  // namespace orvf
