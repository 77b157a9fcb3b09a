/*
 * Passes reads and writes of one measured value on to a store record chosen by position, so
 * separate views of a record show the same data. A value made from texts gets a private store with
 * a single entry, which lets both constructors share the remaining code. The display name is the
 * only changeable state in the object itself, and it has its own mutex.
 */
#include "message/MeasurementValue.h"

#include <utility>

#include <Poco/Timestamp.h>

#include "foundation/TimeStamp.h"
#include "message/MeasurementLayout.h"
#include "message/MeasurementStore.h"

namespace orvf {

namespace {

// The layout is changeable just within this function; the store receives it as const. The slot
// returned by AddEntry is not needed, since the lone entry stands at position 0.
std::shared_ptr<MeasurementStore> StoreOfOne(const std::string& physical_id, const std::string& branch_no,
                                             const std::string& measurement_id, const std::string& unit) {
    auto layout = std::make_shared<MeasurementLayout>();
    layout->AddEntry(branch_no, measurement_id, unit);
    return std::make_shared<MeasurementStore>(physical_id, std::move(layout));
}

// Works on a copied record, so the caller decides which read the time belongs to. The flag is
// tested rather than the number, because 0 microseconds is a valid time, the epoch itself. The
// object is new on each call, and changing it does not touch the record.
std::shared_ptr<TimeStamp> TimeOf(const MeasurementStore::Latest& latest) {
    if ((latest.flags & MeasurementStore::kHasTime) == 0) return nullptr;
    return std::make_shared<TimeStamp>(Poco::Timestamp(latest.time));
}

}  // namespace

MeasurementValue::MeasurementValue(const std::string& physical_id, const std::string& branch_no,
                                   const std::string& measurement_id, const std::string& unit)
    : MeasurementValue(StoreOfOne(physical_id, branch_no, measurement_id, unit), 0) {}

// Shared ownership keeps the record alive as long as the view, even after the device is gone. The
// position must exist in the store's layout.
MeasurementValue::MeasurementValue(std::shared_ptr<MeasurementStore> store, std::uint32_t entry)
    : store_(std::move(store)), entry_(entry) {}

MeasurementValue::~MeasurementValue() = default;

void MeasurementValue::SetValue(const std::shared_ptr<TimeStamp>& time, double value) {
    // An empty pointer arrives as null, which clears the record's time flag while the value is
    // still stored.
    store_->SetValue(entry_, time.get(), value);
}

void MeasurementValue::SetSummaryInfo(std::int32_t device_id, std::int32_t scale, double summary_value) {
    store_->SetSummaryInfo(entry_, device_id, scale, summary_value);
}

bool MeasurementValue::TakeForCsvOutput(std::int32_t* device_id, double* summary_value, std::int32_t* scale) {
    return store_->TakeForCsvOutput(entry_, device_id, summary_value, scale);
}

std::string MeasurementValue::GetPhysicalId() const { return store_->GetPhysicalId(); }
std::string MeasurementValue::GetBranchNo() const { return store_->GetLayout().GetEntryBranchNo(entry_); }
std::string MeasurementValue::GetMeasurementId() const { return store_->GetLayout().GetEntryMeasurementId(entry_); }
std::string MeasurementValue::GetUnit() const { return store_->GetLayout().GetEntryUnit(entry_); }
// There is no separator: branch "01" and id "0041" give "010041". The parts come from the layout,
// which the store holds as const.
std::string MeasurementValue::GetKey() const { return GetBranchNo() + GetMeasurementId(); }

std::shared_ptr<TimeStamp> MeasurementValue::GetTime() const { return TimeOf(store_->Get(entry_)); }

std::shared_ptr<TimeStamp> MeasurementValue::GetTimeAndValue(double* value) const {
    // One copy supplies both results. Calling GetTime and then GetValue would lock twice, and an
    // update could fall between them.
    const MeasurementStore::Latest latest = store_->Get(entry_);
    if (value != nullptr) *value = latest.value;
    return TimeOf(latest);
}

double MeasurementValue::GetValue() const { return store_->Get(entry_).value; }

std::int32_t MeasurementValue::GetDeviceId() const { return store_->GetDeviceId(entry_); }

// The stored number is a 32-bit integer, which a double holds exactly. The scale is returned
// separately and is not applied here.
double MeasurementValue::GetSummaryValue() const { return store_->Get(entry_).summary_value; }

std::int32_t MeasurementValue::GetSummaryScale() const { return store_->Get(entry_).summary_scale; }

// A record without a summary also answers false, so false alone does not mean that there is
// something to write. TakeForCsvOutput tests both conditions.
bool MeasurementValue::IsCsvOutputDone() const {
    return (store_->Get(entry_).flags & MeasurementStore::kCsvOutputDone) != 0;
}

void MeasurementValue::SetCsvOutputDone(bool done) { store_->SetCsvOutputDone(entry_, done); }

std::string MeasurementValue::GetDisplayName() const {
    std::lock_guard<std::mutex> lock(name_mutex_);
    return display_name_;
}

void MeasurementValue::SetDisplayName(const std::string& name) {
    std::lock_guard<std::mutex> lock(name_mutex_);
    display_name_ = name;
}

}  // namespace orvf
