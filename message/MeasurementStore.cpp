/*
 * Keeps the newest reading and its summary form for each layout entry, in a vector sized once at
 * construction. Writers change a record under the one mutex and readers copy it out under the same
 * mutex, so the fields of a copy belong together. Storing a summary opens the record for CSV
 * output, and taking it for output closes it again. Positions are not range-checked: a caller must
 * pass one below the layout's entry count.
 */
#include "message/MeasurementStore.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "foundation/TimeStamp.h"
#include "foundation/UnitUtility.h"
#include "message/MeasurementLayout.h"

namespace orvf {

namespace {

// A scale is a power of ten: beyond 16 bits every value it scales is 0 or
// infinite already.
std::int16_t NarrowScale(std::int32_t scale) {
    // A scale of 40000 becomes 32767 here, where a bare cast would typically turn it into -25536
    // and reverse its sign.
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(scale, std::numeric_limits<std::int16_t>::min(),
                                                              std::numeric_limits<std::int16_t>::max()));
}

}  // namespace

// The layout member is declared before the records, so it is already set when their number is read
// from it. The layout must not be null.
MeasurementStore::MeasurementStore(const std::string& physical_id, std::shared_ptr<const MeasurementLayout> layout)
    : physical_id_(physical_id), layout_(std::move(layout)), latest_(layout_->GetEntryCount()) {}

MeasurementStore::~MeasurementStore() = default;

void MeasurementStore::SetValue(std::uint32_t entry, const TimeStamp* time, double value) {
    std::lock_guard<std::mutex> lock(mutex_);
    Latest& latest = latest_[entry];
    latest.value = value;
    if (time != nullptr) {
        latest.time = time->GetTimestamp().epochMicroseconds();
        latest.flags |= kHasTime;
    } else {
        // The old microseconds stay in the record, so the time field means something only while
        // the flag is set. The summary fields and the other flags are untouched.
        latest.flags &= static_cast<std::uint8_t>(~kHasTime);
    }
}

// The caller must hold the mutex. It is not recursive, so locking again in here would be an error.
void MeasurementStore::StoreSummary(Latest& latest, std::int32_t device_id, std::int32_t scale,
                                    std::int32_t summary_value) {
    // One id serves the whole store, so the latest write applies to all summarised entries. The
    // flag keeps it hidden for entries without a summary.
    device_id_ = device_id;
    latest.summary_value = summary_value;
    latest.summary_scale = NarrowScale(scale);
    // Flags of 7 (time, summarised, output done) become 3: the time bit survives and the output
    // bit falls.
    latest.flags = static_cast<std::uint8_t>((latest.flags | kSummarised) & ~kCsvOutputDone);
}

void MeasurementStore::SetSummaryInfo(std::uint32_t entry, std::int32_t device_id, std::int32_t scale,
                                      double summary_value) {
    std::lock_guard<std::mutex> lock(mutex_);
    StoreSummary(latest_[entry], device_id, scale, UnitUtility::CutToInt32(summary_value));
}

// Reading and summary change under one lock hold, so a reader's copy never pairs a new value with
// the previous summary. The time is converted beforehand to keep that hold short.
void MeasurementStore::Update(std::uint32_t entry, const TimeStamp* time, double value, std::int32_t device_id,
                              std::int32_t scale, std::int32_t summary_value) {
    const std::int64_t micros = time != nullptr ? time->GetTimestamp().epochMicroseconds() : 0;
    std::lock_guard<std::mutex> lock(mutex_);
    Latest& latest = latest_[entry];
    latest.value = value;
    latest.time = micros;
    latest.flags = time != nullptr ? static_cast<std::uint8_t>(latest.flags | kHasTime)
                                   : static_cast<std::uint8_t>(latest.flags & ~kHasTime);
    StoreSummary(latest, device_id, scale, summary_value);
}

MeasurementStore::Latest MeasurementStore::Get(std::uint32_t entry) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return latest_[entry];
}

std::int32_t MeasurementStore::GetDeviceId(std::uint32_t entry) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return (latest_[entry].flags & kSummarised) != 0 ? device_id_ : 0;
}

void MeasurementStore::SetCsvOutputDone(std::uint32_t entry, bool done) {
    std::lock_guard<std::mutex> lock(mutex_);
    Latest& latest = latest_[entry];
    latest.flags = done ? static_cast<std::uint8_t>(latest.flags | kCsvOutputDone)
                        : static_cast<std::uint8_t>(latest.flags & ~kCsvOutputDone);
}

bool MeasurementStore::TakeForCsvOutput(std::uint32_t entry, std::int32_t* device_id, double* summary_value,
                                        std::int32_t* scale) {
    std::lock_guard<std::mutex> lock(mutex_);
    Latest& latest = latest_[entry];
    const std::int32_t id = (latest.flags & kSummarised) != 0 ? device_id_ : 0;
    // On false the outputs are not written and the record stays unmarked. An entry summarised with
    // an id of 0 or below can therefore still be taken once a positive id arrives.
    if (id <= 0 || (latest.flags & kCsvOutputDone) != 0) return false;
    *device_id = id;
    *summary_value = latest.summary_value;
    *scale = latest.summary_scale;
    // Marking under the same lock as the copying means that, of two competing callers, one gets
    // the summary and the other gets false.
    latest.flags |= kCsvOutputDone;
    return true;
}

}  // namespace orvf
