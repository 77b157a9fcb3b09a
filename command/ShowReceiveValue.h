#pragma once

#include <memory>
#include <string>
#include <vector>

namespace orvf {

class MeasurementValue;
class XmlDeviceInfo;

// The received-values page of the local HTTP server and the collectors that
// pair each latest value of the catalogue with its configured device.
class ShowReceiveValue {
public:
    // One value with the plant-settings entry of its device. The value is
    // the catalogue's live object, which channel threads keep updating.
    struct ValueRecord {
        std::shared_ptr<MeasurementValue> value;
        std::shared_ptr<XmlDeviceInfo> device;
    };
    using ValueRecordList = std::vector<ValueRecord>;

    ShowReceiveValue() = delete;

    // Each appends, for every device of the plant settings in order, the
    // values the catalogue holds for its physical id ("%02d%02d" of channel
    // and address), in the catalogue's order; they never clear the list.
    // The built-in value list of the device type.
    static void GetDeviceMeasurementValues(ValueRecordList& out);
    // Every value of the device, named from the measurement-id name file.
    static void GetAllDeviceMeasurementValues(ValueRecordList& out);
    // The values on the CSV interface's item list.
    static void GetZelMeasurementValues(ValueRecordList& out);

    // The page /ShowReceiveValue: one table row per value of
    // GetDeviceMeasurementValues, its time in local time and its value
    // ("%.3f") followed by the unit; both cells empty while never measured.
    static std::string CreateHtml();
};

}  // namespace orvf
