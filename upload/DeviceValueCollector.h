#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "message/MeasurementDevice.h"

namespace orvf {

class MeasurementValue;
class MeasurementValueManager;
class XmlDeviceInfo;

// The latest values of the catalogue paired with the configured devices
// they belong to, as the received-values page, the latest-value queries and
// the CSV interface log list them: for every device of the plant settings
// in order, the values the catalogue holds for its physical id ("%02d%02d"
// of channel and address), in the catalogue's order.
class DeviceValueCollector {
public:
    // One value with the plant-settings entry of its device. The value is
    // the catalogue's live object, which channel threads keep updating.
    struct Record {
        std::shared_ptr<MeasurementValue> value;
        std::shared_ptr<XmlDeviceInfo> device;
    };
    using RecordList = std::vector<Record>;
    // Which of a device's values the catalogue gives.
    using Lookup = std::function<void(const MeasurementValueManager& catalogue, const std::string& physical_id,
                                      const XmlDeviceInfo& device, MeasurementValueList& values)>;

    DeviceValueCollector() = delete;

    // Appends the values the lookup gives for every device; never clears
    // the list.
    static void Collect(const Lookup& lookup, RecordList& out);
    // The values on the CSV interface's item list.
    static void GetZelMeasurementValues(RecordList& out);
};

}  // namespace orvf
