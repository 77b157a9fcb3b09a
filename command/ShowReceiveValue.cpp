#include "command/ShowReceiveValue.h"

#include <cstdio>

#include "message/MeasurementValue.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/XmlDeviceInfo.h"
#include "upload/MeasurementValueManager.h"

namespace orvf {

void ShowReceiveValue::GetZelMeasurementValues(ValueRecordList& out) {
    SystemSettingXmlManager::DeviceInfoList devices;
    SystemSettingXmlManager::GetInstance()->GetXmlDeviceInfoList(devices);
    MeasurementValueManager* catalogue = MeasurementValueManager::GetInstance();
    for (const auto& device : devices) {
        if (!device) continue;
        char key[32];
        std::snprintf(key, sizeof key, "%02d%02d", static_cast<int>(device->GetChannelNo()),
                      static_cast<int>(device->GetAddressNo()));
        MeasurementValueList values;
        catalogue->GetZelMeasurementValues(key, values);
        for (const auto& value : values) out.push_back({value, device});
    }
}

}  // namespace orvf
