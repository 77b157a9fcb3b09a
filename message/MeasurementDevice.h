#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvf {

class MeasurementLayout;
class MeasurementStore;
class MeasurementValue;

using MeasurementValueList = std::vector<std::shared_ptr<MeasurementValue>>;

// The catalogue values of one device, by key (branch number followed by
// measurement id) and by measurement id, in the order of addition.
//
// A device made from a definition keeps the values of its model's layout
// in one flat store (a few numbers per value, found by position), and hands
// out a MeasurementValue view of a record when a reader asks. Values added
// one by one (a catalogue built by hand) are kept as they are, after the
// layout's; a later value under a key replaces the earlier in the look-ups
// by key.
class MeasurementDevice {
public:
    // A device without values; they come by AddMeasurementValue.
    explicit MeasurementDevice(const std::string& name);
    // A device with one value per entry of the layout.
    MeasurementDevice(const std::string& name, std::shared_ptr<const MeasurementLayout> layout);
    virtual ~MeasurementDevice();

    MeasurementDevice(const MeasurementDevice&) = delete;
    MeasurementDevice& operator=(const MeasurementDevice&) = delete;

    std::string GetName() const;
    // An empty pointer is ignored; a later value under the same key replaces
    // the earlier one in the key map.
    void AddMeasurementValue(const std::shared_ptr<MeasurementValue>& value);
    // Room for that many more values, so that values added one by one leave
    // no spare room behind.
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

    // The store of the layout's values; null for a device built by hand.
    const std::shared_ptr<MeasurementStore>& GetStore() const { return store_; }

private:
    // Calls back with every value in the order of addition, made when needed.
    template <class Visit>
    void ForEachValue(Visit visit) const;

    const std::string name_;
    const std::shared_ptr<MeasurementStore> store_;
    mutable std::mutex mutex_;
    MeasurementValueList added_;
};

}  // namespace orvf
