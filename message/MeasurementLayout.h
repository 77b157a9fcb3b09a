#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvf {

// The measured values of one device model, in the order of its catalogue
// (its measured variables, then its derived values), each with the summary
// slot it is summarised in. Built once when the model's definition is
// loaded and shared, read-only, by every device of the model: the texts of
// a value (branch number, measurement id, unit) are kept here once per
// model, while a device keeps only numbers per value, in flat records found
// by position (MeasurementStore for the catalogue, SummaryDevice for the
// summary).
//
// A slot is one summary key: the branch number as the catalogue stores it
// ("00" is "01") and the measurement id. Two values of one key (a derived
// value under the id of a variable) share the slot, as they shared one
// accumulator; the catalogue value the slot updates is the one added last
// under the key, which is the one a look-up of the key finds.
class MeasurementLayout {
public:
    // How a summary closes a quantity, from the third character of its
    // measurement id: 1 average, 3 and 5 last value, 4 counter difference,
    // anything else (or an id shorter than three) a row of 0.
    enum class Kind : std::uint8_t { kNone, kAverage, kLastValue, kCounterDifference };
    static Kind KindOf(const std::string& measurement_id);
    // The branch number as the catalogue stores it: "00" is "01".
    static const std::string& StoredBranchNo(const std::string& branch_no);

    MeasurementLayout();
    virtual ~MeasurementLayout();

    // Appends a value (its branch number is stored as StoredBranchNo) and
    // answers its slot.
    std::uint32_t AddEntry(const std::string& branch_no, const std::string& measurement_id, const std::string& unit);
    // The inclusive range [min, max] in which the raw readings of a counter
    // slot run before they wrap round to min (its variable's "minvalue" and
    // "maxvalue"); a slot without one only ever counts up.
    void SetCounterRange(std::uint32_t slot, double min, double max);

    std::size_t GetEntryCount() const { return entries_.size(); }
    const std::string& GetEntryBranchNo(std::uint32_t entry) const { return entries_[entry].branch_no; }
    const std::string& GetEntryMeasurementId(std::uint32_t entry) const { return entries_[entry].measurement_id; }
    const std::string& GetEntryUnit(std::uint32_t entry) const { return entries_[entry].unit; }
    std::uint32_t GetEntrySlot(std::uint32_t entry) const { return entries_[entry].slot; }

    std::size_t GetSlotCount() const { return slots_.size(); }
    const std::string& GetSlotBranchNo(std::uint32_t slot) const { return entries_[slots_[slot].first].branch_no; }
    const std::string& GetSlotMeasurementId(std::uint32_t slot) const {
        return entries_[slots_[slot].first].measurement_id;
    }
    // The catalogue value the slot updates: the last one added under its key.
    std::uint32_t GetSlotEntry(std::uint32_t slot) const { return slots_[slot].last; }
    Kind GetSlotKind(std::uint32_t slot) const { return slots_[slot].kind; }
    // False when the slot has no counter range.
    bool GetCounterRange(std::uint32_t slot, double* min, double* max) const;
    // The position of a counter slot among the counter slots.
    std::uint32_t GetCounterIndex(std::uint32_t slot) const { return slots_[slot].counter; }
    std::uint32_t GetCounterCount() const { return counters_; }

    // The slot of a key, the branch number compared as given (a "00" finds
    // nothing: the stored texts hold "01"); -1 when the layout has none.
    std::int32_t FindSlot(const std::string& branch_no, const std::string& measurement_id) const;

private:
    struct Entry {
        std::string branch_no;
        std::string measurement_id;
        std::string unit;
        std::uint32_t slot;
    };
    struct Slot {
        std::uint32_t first;
        std::uint32_t last;
        std::uint32_t counter;
        Kind kind;
        bool has_range;
        double min;
        double max;
    };

    std::vector<Entry> entries_;
    std::vector<Slot> slots_;
    // The slots by measurement id, then branch number: FindSlot's index.
    std::vector<std::uint32_t> by_key_;
    std::uint32_t counters_ = 0;
};

}  // namespace orvf
