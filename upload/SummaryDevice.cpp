/*
 * Keeps one SummaryData record per quantity in data_, indexed by slot, and feeds both the record
 * and the catalogue from each reading. Slots below LayoutSlots() belong to the bound layout, and
 * the slots after them map to extras_ in order, so data_ always has the layout's slots plus one
 * per extra. Counter state lies apart in counters_, the layout's counters first. Readings enter
 * through AddValue or AddSeriesValue, which settle the slot and pass it to Add; Summarize later
 * walks the same slots to write the rows.
 */
#include "upload/SummaryDevice.h"

#include "foundation/TimeStamp.h"
#include "message/MeasurementDevice.h"
#include "message/MeasurementLayout.h"
#include "message/MeasurementStore.h"
#include "message/MeasurementValue.h"

namespace orvf {

SummaryDevice::SummaryDevice(const std::string& device_id) : device_id_(device_id) {}

SummaryDevice::SummaryDevice(const std::string& device_id, const std::shared_ptr<MeasurementDevice>& catalogue_device)
    : device_id_(device_id) {
    // Bind expects the lock to be held, and is called the same way here as from the value methods.
    std::lock_guard<std::mutex> lock(mutex_);
    Bind(catalogue_device);
}

SummaryDevice::~SummaryDevice() = default;

void SummaryDevice::Bind(const std::shared_ptr<MeasurementDevice>& catalogue_device) {
    // Binding happens at most once and only while data_ is empty: a slot already given to an extra
    // would otherwise fall into the layout's range. A missing device or store leaves the device
    // unbound, and the next value tries again.
    if (store_ || !data_.empty() || !catalogue_device || !catalogue_device->GetStore()) return;
    store_ = catalogue_device->GetStore();
    // A plain pointer into the store, kept valid by store_ holding the store.
    layout_ = &store_->GetLayout();
    data_.resize(layout_->GetSlotCount());
    counters_.resize(layout_->GetCounterCount());
    for (std::uint32_t slot = 0; slot < layout_->GetSlotCount(); ++slot) {
        double min = 0.0;
        double max = 0.0;
        // Only counter slots have an index into counters_; one without a range in the layout keeps
        // the default, where every drop is a new start.
        if (layout_->GetSlotKind(slot) == SummaryData::Kind::kCounterDifference &&
            layout_->GetCounterRange(slot, &min, &max)) {
            counters_[layout_->GetCounterIndex(slot)].SetRange(min, max);
        }
    }
}

// Zero when unbound, which makes every slot an extra and lets the index arithmetic elsewhere work
// without a special case.
std::size_t SummaryDevice::LayoutSlots() const { return layout_ != nullptr ? layout_->GetSlotCount() : 0; }

// The reference points into the layout or into extras_, so it must not be held while a new extra
// is added.
const std::string& SummaryDevice::BranchOf(std::uint32_t slot) const {
    const std::size_t layout_slots = LayoutSlots();
    return slot < layout_slots ? layout_->GetSlotBranchNo(slot) : extras_[slot - layout_slots].branch_no;
}

const std::string& SummaryDevice::IdOf(std::uint32_t slot) const {
    const std::size_t layout_slots = LayoutSlots();
    return slot < layout_slots ? layout_->GetSlotMeasurementId(slot) : extras_[slot - layout_slots].measurement_id;
}

// Tries the layout first, then the extras in a linear search, and appends a record when neither
// knows the texts. With a layout of 3 slots, the first extra gets slot 3 and the second slot 4.
std::uint32_t SummaryDevice::SlotOf(const std::string& branch_no, const std::string& measurement_id) {
    if (layout_ != nullptr) {
        const std::int32_t slot = layout_->FindSlot(branch_no, measurement_id);
        if (slot >= 0) return static_cast<std::uint32_t>(slot);
    }
    const std::size_t layout_slots = LayoutSlots();
    for (std::size_t i = 0; i < extras_.size(); ++i) {
        if (extras_[i].measurement_id == measurement_id && extras_[i].branch_no == branch_no) {
            return static_cast<std::uint32_t>(layout_slots + i);
        }
    }
    const bool counter = SummaryData::KindOf(measurement_id) == SummaryData::Kind::kCounterDifference;
    // The counter index is taken before counters_ grows, so it names the element added next. For
    // any other kind nothing is added and the index is not used.
    extras_.push_back(Extra{branch_no, measurement_id, nullptr, static_cast<std::uint32_t>(counters_.size())});
    if (counter) counters_.emplace_back();
    data_.emplace_back();
    return static_cast<std::uint32_t>(data_.size() - 1);
}

void SummaryDevice::AddValue(const std::shared_ptr<TimeStamp>& time, const std::string& branch_no,
                             const std::string& measurement_id, double reading, std::int32_t scale,
                             const std::string& unit, const std::shared_ptr<MeasurementDevice>& catalogue_device,
                             std::int32_t device_number) {
    if (measurement_id.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    Bind(catalogue_device);
    // The slot is settled before Add takes references into the vectors, since adding an extra may
    // move their elements.
    Add(SlotOf(branch_no, measurement_id), time.get(), reading, scale, unit, catalogue_device, device_number);
}

void SummaryDevice::AddSeriesValue(const std::shared_ptr<TimeStamp>& time, std::int32_t series,
                                   const std::string& branch_no, const std::string& measurement_id, double reading,
                                   std::int32_t scale, const std::string& unit,
                                   const std::shared_ptr<MeasurementDevice>& catalogue_device,
                                   std::int32_t device_number) {
    std::lock_guard<std::mutex> lock(mutex_);
    Bind(catalogue_device);
    // The position is trusted only when the caller's catalogue shares the bound store; in another
    // layout the same number could mean another quantity. Otherwise the texts decide, and an empty
    // measurement id is dropped.
    if (series >= 0 && static_cast<std::size_t>(series) < LayoutSlots() && catalogue_device &&
        catalogue_device->GetStore() == store_) {
        Add(static_cast<std::uint32_t>(series), time.get(), reading, scale, unit, catalogue_device, device_number);
        return;
    }
    if (measurement_id.empty()) return;
    Add(SlotOf(branch_no, measurement_id), time.get(), reading, scale, unit, catalogue_device, device_number);
}

void SummaryDevice::Add(std::uint32_t slot, const TimeStamp* time, double reading, std::int32_t scale,
                        const std::string& unit, const std::shared_ptr<MeasurementDevice>& catalogue_device,
                        std::int32_t device_number) {
    // Kept for Summarize, which is given no device number and writes its rows with the latest one.
    device_number_ = device_number;
    SummaryData& data = data_[slot];
    const std::size_t layout_slots = LayoutSlots();
    Extra* extra = slot < layout_slots ? nullptr : &extras_[slot - layout_slots];
    const SummaryData::Kind kind =
        extra == nullptr ? layout_->GetSlotKind(slot) : SummaryData::KindOf(extra->measurement_id);
    // Looked up only while the record is absent, so later readings of the period reuse the value
    // found, or the null.
    if (extra != nullptr && !data.IsPresent()) {
        // A catalogue built by hand may have gained the value meanwhile.
        extra->value = catalogue_device ? catalogue_device->GetMeasurementValue(extra->branch_no,
                                                                                extra->measurement_id)
                                        : nullptr;
    }
    SummaryData::Counter* counter = nullptr;
    if (kind == SummaryData::Kind::kCounterDifference) {
        counter = &counters_[extra == nullptr ? layout_->GetCounterIndex(slot) : extra->counter];
    }
    const SummaryData::Series series{device_id_, BranchOf(slot), IdOf(slot), device_number};
    std::int32_t fs = 0;
    std::int32_t summary_form = 0;
    const double value = data.AddValue(series, kind, time, reading, scale, unit, counter, &fs, &summary_form);
    // The catalogue is updated after the record, because AddValue supplies the converted value, fs
    // and summary_form. An extra goes to the store of its own catalogue value; without one it is
    // still accumulated and summarised.
    if (extra == nullptr) {
        store_->Update(layout_->GetSlotEntry(slot), time, value, device_number, fs, summary_form);
    } else if (extra->value) {
        extra->value->GetStore()->Update(extra->value->GetEntry(), time, value, device_number, fs, summary_form);
    }
}

void SummaryDevice::Summarize(const std::shared_ptr<TimeStamp>& time, bool closing) {
    if (!time) return;
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t layout_slots = LayoutSlots();
    for (std::uint32_t slot = 0; slot < data_.size(); ++slot) {
        SummaryData& data = data_[slot];
        // A slot without a value in this period writes no row.
        if (!data.IsPresent()) continue;
        SummaryData::Counter* counter = nullptr;
        if (data.GetKind() == SummaryData::Kind::kCounterDifference) {
            counter = &counters_[slot < layout_slots ? layout_->GetCounterIndex(slot)
                                                     : extras_[slot - layout_slots].counter];
        }
        const SummaryData::Series series{device_id_, BranchOf(slot), IdOf(slot), device_number_};
        data.Summarize(series, *time, closing, counter);
    }
}

std::shared_ptr<SummaryDevice::DataMap> SummaryDevice::TakeSnapshot() {
    std::lock_guard<std::mutex> lock(mutex_);
    auto snapshot = std::make_shared<DataMap>();
    for (std::uint32_t slot = 0; slot < data_.size(); ++slot) {
        // Copies the record only: a counter's start sample, pending times and carried share stay
        // in counters_.
        if (data_[slot].IsPresent()) snapshot->emplace(IdOf(slot) + BranchOf(slot), data_[slot]);
    }
    return snapshot;
}

}  // namespace orvf
