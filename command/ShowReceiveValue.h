#pragma once

#include <string>

#include "upload/DeviceValueCollector.h"

namespace orvf {

// The received-values page of the local HTTP server and the two value lists
// of the latest-value queries (DeviceValueCollector pairs each value with
// its configured device).
class ShowReceiveValue {
public:
    // One value with the plant-settings entry of its device.
    using ValueRecord = DeviceValueCollector::Record;
    using ValueRecordList = DeviceValueCollector::RecordList;

    ShowReceiveValue() = delete;

    // Each appends (DeviceValueCollector::Collect); they never clear the
    // list.
    // The built-in value list of the device type.
    static void GetDeviceMeasurementValues(ValueRecordList& out);
    // Every value of the device, named from the measurement-id name file.
    static void GetAllDeviceMeasurementValues(ValueRecordList& out);

    // The page /ShowReceiveValue: one table row per value of
    // GetDeviceMeasurementValues, its time in local time and its value
    // ("%.3f") followed by the unit; both cells empty while never measured.
    static std::string CreateHtml();
};

}  // namespace orvf
