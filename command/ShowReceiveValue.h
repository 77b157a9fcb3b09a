#pragma once

#include <memory>
#include <vector>

namespace orvf {

class MeasurementValue;
class XmlDeviceInfo;

// The received-values page of the local HTTP server.
// Stand-in: the least its callers need until the real class replaces it.
// Only the collector of the CSV interface values exists.
class ShowReceiveValue {
public:
    // One value with the plant-settings entry of its device.
    struct ValueRecord {
        std::shared_ptr<MeasurementValue> value;
        std::shared_ptr<XmlDeviceInfo> device;
    };
    using ValueRecordList = std::vector<ValueRecord>;

    ShowReceiveValue() = delete;

    // For every address of every channel of the plant settings, in order,
    // the CSV interface values the catalogue holds for its device ("%02d%02d"
    // of channel and address), in the catalogue's order.
    static void GetZelMeasurementValues(ValueRecordList& out);
};

}  // namespace orvf
