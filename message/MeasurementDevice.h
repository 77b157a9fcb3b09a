#pragma once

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
    std::shared_ptr<MeasurementValue> GetMeasurementValue(const std::string& branch_no,
                                                          const std::string& measurement_id) const;
    // The values of that id (every branch, in the order of addition), each
    // given the display name first; null when the id has none.
    std::shared_ptr<MeasurementValueList> GetMeasurementValuesWithName(const std::string& measurement_id,
                                                                       const std::string& name) const;
    // A copy of the map id -> values (the lists themselves are shared).
    std::unordered_map<std::string, std::shared_ptr<MeasurementValueList>> GetMeasurementValueMap() const;
    std::shared_ptr<MeasurementValueList> GetMeasurementValuesByKey(const std::string& branch_no,
                                                                    const std::string& measurement_id) const;

private:
    const std::string name_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<MeasurementValue>> value_by_key_;
    std::unordered_map<std::string, std::shared_ptr<MeasurementValueList>> values_by_id_;
    std::unordered_map<std::string, std::shared_ptr<MeasurementValueList>> values_by_key_list_;
};

}  // namespace orvf
