#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "upload/SummaryData.h"

namespace orvf {

class MeasurementDevice;
class MeasurementLayout;
class MeasurementStore;
class MeasurementValue;
class TimeStamp;

// The summary accumulators of one device, one per measurement id and branch
// number, kept flat: a vector of SummaryData records by slot. A device bound
// to a catalogue made from a definition takes the slots of the model's
// layout, and its values come by position (AddSeriesValue) with no text to
// look up; a value the layout does not hold (a derived value under another
// id, a catalogue built by hand, none at all) gets a slot of its own after
// the layout's the first time its texts are seen.
//
// The device's channel thread adds values; the summary thread closes the
// period. Both hold the device's lock for the whole of their work, the
// catalogue update and the rows included. Lock order: summary device,
// catalogue store, database.
class SummaryDevice {
public:
    // The accumulators holding values, by measurement id followed by branch
    // number.
    using DataMap = std::unordered_map<std::string, SummaryData>;

    // device_id: the text naming the device in the catalogue and the rows.
    explicit SummaryDevice(const std::string& device_id);
    // Bound to the catalogue device's layout and store from the start.
    SummaryDevice(const std::string& device_id, const std::shared_ptr<MeasurementDevice>& catalogue_device);
    virtual ~SummaryDevice();

    SummaryDevice(const SummaryDevice&) = delete;
    SummaryDevice& operator=(const SummaryDevice&) = delete;

    // One raw reading of a quantity, found by its texts. An empty
    // measurement id is ignored; the scale and unit count only when the
    // quantity's period starts; the catalogue device binds a device that
    // has no slot yet to its layout.
    void AddValue(const std::shared_ptr<TimeStamp>& time, const std::string& branch_no,
                  const std::string& measurement_id, double reading, std::int32_t scale, const std::string& unit,
                  const std::shared_ptr<MeasurementDevice>& catalogue_device, std::int32_t device_number);
    // The same for the quantity of slot `series` of the bound layout; the
    // texts are used only when the device is bound to no layout or another.
    void AddSeriesValue(const std::shared_ptr<TimeStamp>& time, std::int32_t series, const std::string& branch_no,
                        const std::string& measurement_id, double reading, std::int32_t scale,
                        const std::string& unit, const std::shared_ptr<MeasurementDevice>& catalogue_device,
                        std::int32_t device_number);
    // Closes the period of every accumulator at the time, in slot order.
    // closing: the last summary before logging stops.
    void Summarize(const std::shared_ptr<TimeStamp>& time, bool closing = false);
    // A copy of the accumulators that hold values (every counter once it had
    // one); the device keeps them.
    std::shared_ptr<DataMap> TakeSnapshot();

    const std::string& GetDeviceId() const { return device_id_; }

private:
    // A quantity outside the layout, found by its texts.
    struct Extra {
        std::string branch_no;
        std::string measurement_id;
        // Its catalogue value, looked up when a period starts.
        std::shared_ptr<MeasurementValue> value;
        std::uint32_t counter;
    };

    // Under mutex_: takes the catalogue's layout when no slot is made yet.
    void Bind(const std::shared_ptr<MeasurementDevice>& catalogue_device);
    // Under mutex_: the slot of the texts, made when new.
    std::uint32_t SlotOf(const std::string& branch_no, const std::string& measurement_id);
    // Under mutex_: the reading into the slot's record and its catalogue
    // value.
    void Add(std::uint32_t slot, const TimeStamp* time, double reading, std::int32_t scale, const std::string& unit,
             const std::shared_ptr<MeasurementDevice>& catalogue_device, std::int32_t device_number);
    std::size_t LayoutSlots() const;
    const std::string& BranchOf(std::uint32_t slot) const;
    const std::string& IdOf(std::uint32_t slot) const;

    const std::string device_id_;
    std::mutex mutex_;
    // The catalogue's store whose layout gives the first slots; null when
    // the device is bound to none.
    std::shared_ptr<MeasurementStore> store_;
    const MeasurementLayout* layout_ = nullptr;
    std::vector<SummaryData> data_;
    std::vector<Extra> extras_;
    std::vector<SummaryData::Counter> counters_;
    std::int32_t device_number_ = 0;
};

}  // namespace orvf
