/*
 * Builds the table of a model's values and groups those with equal keys into slots. Entries stand
 * in order of addition, slots in order of first appearance, and a third vector holds the slot
 * numbers sorted by key for binary search. AddEntry keeps the three in step, and FindSlot depends
 * on that sorting. Nothing here locks, so building has to be finished before threads share the
 * layout.
 */
#include "message/MeasurementLayout.h"

#include <algorithm>

namespace orvf {

namespace {

const std::string kBranchZero = "00";
const std::string kBranchOne = "01";

}  // namespace

MeasurementLayout::Kind MeasurementLayout::KindOf(const std::string& measurement_id) {
    if (measurement_id.size() < 3) return Kind::kNone;
    switch (measurement_id[2]) {
        case '1':
            return Kind::kAverage;
        case '3':
        case '5':
            return Kind::kLastValue;
        case '4':
            return Kind::kCounterDifference;
        default:
            return Kind::kNone;
    }
}

// The result can refer to the argument itself, so it must not be kept longer than the string
// passed in.
const std::string& MeasurementLayout::StoredBranchNo(const std::string& branch_no) {
    return branch_no == kBranchZero ? kBranchOne : branch_no;
}

MeasurementLayout::MeasurementLayout() = default;

MeasurementLayout::~MeasurementLayout() = default;

std::uint32_t MeasurementLayout::AddEntry(const std::string& branch_no, const std::string& measurement_id,
                                          const std::string& unit) {
    const auto entry = static_cast<std::uint32_t>(entries_.size());
    const std::string& stored = StoredBranchNo(branch_no);
    const std::int32_t found = FindSlot(stored, measurement_id);
    std::uint32_t slot = 0;
    // Adding ("00", "A"), ("01", "B") and ("01", "A") gives entries 0, 1, 2 the slots 0, 1, 0.
    // Slot 0 then has first 0 and last 2.
    if (found >= 0) {
        slot = static_cast<std::uint32_t>(found);
        slots_[slot].last = entry;
    } else {
        slot = static_cast<std::uint32_t>(slots_.size());
        const Kind kind = KindOf(measurement_id);
        // Other kinds get 0, which is also the index of the first counter slot, so check the kind
        // before using the index.
        const std::uint32_t counter = kind == Kind::kCounterDifference ? counters_++ : 0;
        slots_.push_back(Slot{entry, entry, counter, kind, false, 0.0, 0.0});
    }
    // The entry must be in place before the index insertion, because the comparison reads the new
    // slot's texts through its first entry.
    entries_.push_back(Entry{stored, measurement_id, unit, slot});
    if (found < 0) {
        const auto less = [this](std::uint32_t a, std::uint32_t b) {
            const int by_id = GetSlotMeasurementId(a).compare(GetSlotMeasurementId(b));
            return by_id != 0 ? by_id < 0 : GetSlotBranchNo(a) < GetSlotBranchNo(b);
        };
        by_key_.insert(std::upper_bound(by_key_.begin(), by_key_.end(), slot, less), slot);
    }
    return slot;
}

void MeasurementLayout::SetCounterRange(std::uint32_t slot, double min, double max) {
    // Written as a negation so that a NaN bound is refused along with equal or reversed ones. A
    // refused call leaves the slot as it was.
    if (slot >= slots_.size() || !(min < max)) return;
    slots_[slot].has_range = true;
    slots_[slot].min = min;
    slots_[slot].max = max;
}

bool MeasurementLayout::GetCounterRange(std::uint32_t slot, double* min, double* max) const {
    if (slot >= slots_.size() || !slots_[slot].has_range) return false;
    *min = slots_[slot].min;
    *max = slots_[slot].max;
    return true;
}

std::int32_t MeasurementLayout::FindSlot(const std::string& branch_no, const std::string& measurement_id) const {
    // The searched key comes in through the capture, and 0u merely fills the value parameter. The
    // ordering has to match the one in AddEntry, or the binary search goes astray.
    const auto it = std::lower_bound(by_key_.begin(), by_key_.end(), 0u, [&](std::uint32_t slot, std::uint32_t) {
        const int by_id = GetSlotMeasurementId(slot).compare(measurement_id);
        return by_id != 0 ? by_id < 0 : GetSlotBranchNo(slot) < branch_no;
    });
    // The search stops at the first slot not below the key, which may belong to a different key,
    // hence the test for equality.
    if (it == by_key_.end() || GetSlotMeasurementId(*it) != measurement_id || GetSlotBranchNo(*it) != branch_no) {
        return -1;
    }
    return static_cast<std::int32_t>(*it);
}

}  // namespace orvf
