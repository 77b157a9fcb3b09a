/*
 * Serves a device's catalogue from two sources: the records of a flat store made from the layout,
 * and value objects added one by one. Reads that return lists walk the store's entries first and
 * the added values after them, while the look-up of a single value goes the other way round, so an
 * added value hides a layout value under its key. The store pointer is fixed at construction, so
 * the mutex here guards the added list, and the records rely on the store's own lock. Views share
 * ownership of the store and may outlive the device.
 */
#include "message/MeasurementDevice.h"

#include <utility>

#include "message/MeasurementLayout.h"
#include "message/MeasurementStore.h"
#include "message/MeasurementValue.h"

namespace orvf {

MeasurementDevice::MeasurementDevice(const std::string& name) : name_(name) {}

// The test of the layout is complete before the chosen branch moves it away. A null layout gives
// the same state as the constructor without one.
MeasurementDevice::MeasurementDevice(const std::string& name, std::shared_ptr<const MeasurementLayout> layout)
    : name_(name), store_(layout ? std::make_shared<MeasurementStore>(name, std::move(layout)) : nullptr) {}

MeasurementDevice::~MeasurementDevice() = default;

std::string MeasurementDevice::GetName() const { return name_; }

void MeasurementDevice::AddMeasurementValue(const std::shared_ptr<MeasurementValue>& value) {
    if (!value) return;
    std::lock_guard<std::mutex> lock(mutex_);
    added_.push_back(value);
}

void MeasurementDevice::ReserveMeasurementValues(std::size_t more) {
    std::lock_guard<std::mutex> lock(mutex_);
    added_.reserve(added_.size() + more);
}

template <class Visit>
void MeasurementDevice::ForEachValue(Visit visit) const {
    if (store_) {
        const MeasurementLayout& layout = store_->GetLayout();
        for (std::uint32_t entry = 0; entry < layout.GetEntryCount(); ++entry) {
            // The visitor receives a factory, not a value, so an entry it turns down costs no
            // allocation. Two reads of one entry yield two view objects over the same record.
            visit(layout.GetEntryBranchNo(entry), layout.GetEntryMeasurementId(entry),
                  [this, entry] { return std::make_shared<MeasurementValue>(store_, entry); });
        }
    }
    // The visitor runs on a copy, after the mutex is released, so it may take its time or call
    // back into the device. A value added meanwhile is missed by this pass.
    MeasurementValueList added;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        added = added_;
    }
    for (const auto& value : added) {
        visit(value->GetBranchNo(), value->GetMeasurementId(), [&value] { return value; });
    }
}

std::shared_ptr<MeasurementValue> MeasurementDevice::GetMeasurementValue(const std::string& branch_no,
                                                                         const std::string& measurement_id) const {
    {
        // The value added last under the key replaces the earlier ones.
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = added_.rbegin(); it != added_.rend(); ++it) {
            if ((*it)->GetMeasurementId() == measurement_id && (*it)->GetBranchNo() == branch_no) return *it;
        }
    }
    if (!store_) return nullptr;
    const std::int32_t slot = store_->GetLayout().FindSlot(branch_no, measurement_id);
    if (slot < 0) return nullptr;
    // When layout entries 0 and 3 share a key, their slot answers 3, so the view shows entry 3.
    // GetMeasurementValuesByKey lists both.
    return std::make_shared<MeasurementValue>(store_,
                                              store_->GetLayout().GetSlotEntry(static_cast<std::uint32_t>(slot)));
}

std::shared_ptr<MeasurementValueList> MeasurementDevice::GetMeasurementValuesWithName(const std::string& measurement_id,
                                                                                      const std::string& name) const {
    std::shared_ptr<MeasurementValueList> values;
    ForEachValue([&](const std::string&, const std::string& id, const auto& make) {
        if (id != measurement_id) return;
        if (!values) values = std::make_shared<MeasurementValueList>();
        values->push_back(make());
    });
    if (!values) return nullptr;
    // A view from the store is new, so its name stays private to this list. An added value is the
    // shared object itself, so the name also changes for its other holders.
    for (const auto& value : *values) value->SetDisplayName(name);
    return values;
}

std::unordered_map<std::string, std::shared_ptr<MeasurementValueList>> MeasurementDevice::GetMeasurementValueMap()
    const {
    std::unordered_map<std::string, std::shared_ptr<MeasurementValueList>> map;
    ForEachValue([&](const std::string&, const std::string& id, const auto& make) {
        // The first sight of an id inserts a null pointer here, which the next line turns into a
        // list before it is used.
        auto& list = map[id];
        if (!list) list = std::make_shared<MeasurementValueList>();
        list->push_back(make());
    });
    return map;
}

std::shared_ptr<MeasurementValueList> MeasurementDevice::GetMeasurementValuesByKey(
    const std::string& branch_no, const std::string& measurement_id) const {
    std::shared_ptr<MeasurementValueList> values;
    ForEachValue([&](const std::string& branch, const std::string& id, const auto& make) {
        if (id != measurement_id || branch != branch_no) return;
        if (!values) values = std::make_shared<MeasurementValueList>();
        values->push_back(make());
    });
    return values;
}

}  // namespace orvf
