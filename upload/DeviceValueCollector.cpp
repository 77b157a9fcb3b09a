/*
 * Builds each device's physical id, asks the lookup for its values and appends value-device pairs
 * to the caller's list. The catalogue query is passed in, so the walk over the devices is written
 * once.
 */
#include "upload/DeviceValueCollector.h"

#include <cstdio>

#include "settings/SystemSettingXmlManager.h"
#include "settings/XmlDeviceInfo.h"
#include "upload/MeasurementValueManager.h"

namespace orvf {

void DeviceValueCollector::Collect(const Lookup& lookup, RecordList& out) {
    SystemSettingXmlManager::DeviceInfoList devices;
    SystemSettingXmlManager::GetInstance()->GetXmlDeviceInfoList(devices);
    const MeasurementValueManager* catalogue = MeasurementValueManager::GetInstance();
    for (const auto& device : devices) {
        if (!device) continue;
        char key[32];
        // Each number is padded to two digits: channel 1 with address 12 gives "0112".
        std::snprintf(key, sizeof key, "%02d%02d", static_cast<int>(device->GetChannelNo()),
                      static_cast<int>(device->GetAddressNo()));
        // A fresh list for each device, or values of earlier devices would be paired with this one
        // too.
        MeasurementValueList values;
        lookup(*catalogue, key, *device, values);
        for (const auto& value : values) {
            if (value) out.push_back({value, device});
        }
    }
}

void DeviceValueCollector::GetZelMeasurementValues(RecordList& out) {
    Collect([](const MeasurementValueManager& catalogue, const std::string& id, const XmlDeviceInfo&,
               MeasurementValueList& values) { catalogue.GetZelMeasurementValues(id, values); },
            out);
}

}  // namespace orvf
