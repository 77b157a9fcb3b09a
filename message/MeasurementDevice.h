#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvf {

class MeasurementValue;

using MeasurementValueList = std::vector<std::shared_ptr<MeasurementValue>>;

// The catalogue values of one device, by key (branch number followed by
// measurement id) and by measurement id. Values are added while the device's
// definition builds the device and read by the summary and the readers.
// A plant holds thousands of values and a device a few dozen: they are kept
// in one list in the order of addition and searched, rather than in maps
// per key and id whose nodes and lists cost several times the values.
class MeasurementDevice {
public:
    explicit MeasurementDevice(const std::string& name);
    virtual ~MeasurementDevice();

    MeasurementDevice(const MeasurementDevice&) = delete;
    MeasurementDevice& operator=(const MeasurementDevice&) = delete;

    std::string GetName() const;
    // An empty pointer is ignored; a later value under the same key replaces
    // the earlier one in the key map.
    void AddMeasurementValue(const std::shared_ptr<MeasurementValue>& value);
    // Room for that many more values, so that a definition adding its values
    // leaves no spare room behind.
    void ReserveMeasurementValues(std::size_t more);
    std::shared_ptr<MeasurementValue> GetMeasurementValue(const std::string& branch_no,
                                                          const std::string& measurement_id) const;
    // The values of that id (every branch, in the order of addition), each
    // given the display name first; null when the id has none.
    std::shared_ptr<MeasurementValueList> GetMeasurementValuesWithName(const std::string& measurement_id,
                                                                       const std::string& name) const;
    // The map id -> values, each list in the order of addition.
    std::unordered_map<std::string, std::shared_ptr<MeasurementValueList>> GetMeasurementValueMap() const;
    std::shared_ptr<MeasurementValueList> GetMeasurementValuesByKey(const std::string& branch_no,
                                                                    const std::string& measurement_id) const;

private:
    const std::string name_;
    mutable std::mutex mutex_;
    MeasurementValueList values_;
};

}  // namespace orvf
