#include "message/MeasurementValue.h"

#include "foundation/TimeStamp.h"

namespace orvf {

namespace {

std::string StoredBranchNo(const std::string& branch_no) { return branch_no == "00" ? "01" : branch_no; }

}  // namespace

MeasurementValue::MeasurementValue(const std::string& physical_id, const std::string& branch_no,
                                   const std::string& measurement_id, const std::string& unit)
    : texts_(physical_id + StoredBranchNo(branch_no) + measurement_id + unit),
      physical_length_(static_cast<std::uint32_t>(physical_id.size())),
      branch_length_(static_cast<std::uint32_t>(StoredBranchNo(branch_no).size())),
      id_length_(static_cast<std::uint32_t>(measurement_id.size())) {}

MeasurementValue::~MeasurementValue() = default;

void MeasurementValue::SetValue(const std::shared_ptr<TimeStamp>& time, double value) {
    std::lock_guard<std::mutex> lock(mutex_);
    time_ = time;
    value_ = value;
}

void MeasurementValue::SetSummaryInfo(std::int32_t device_id, std::int32_t scale, double summary_value) {
    std::lock_guard<std::mutex> lock(mutex_);
    device_id_ = device_id;
    summary_value_ = summary_value;
    summary_scale_ = scale;
    csv_output_done_ = false;
}

bool MeasurementValue::TakeForCsvOutput(std::int32_t* device_id, double* summary_value, std::int32_t* scale) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (device_id_ <= 0 || csv_output_done_) return false;
    *device_id = device_id_;
    *summary_value = summary_value_;
    *scale = summary_scale_;
    csv_output_done_ = true;
    return true;
}

std::string MeasurementValue::GetPhysicalId() const { return texts_.substr(0, physical_length_); }
std::string MeasurementValue::GetBranchNo() const { return texts_.substr(physical_length_, branch_length_); }
std::string MeasurementValue::GetMeasurementId() const {
    return texts_.substr(static_cast<std::size_t>(physical_length_) + branch_length_, id_length_);
}
std::string MeasurementValue::GetUnit() const {
    return texts_.substr(static_cast<std::size_t>(physical_length_) + branch_length_ + id_length_);
}
std::string MeasurementValue::GetKey() const {
    return texts_.substr(physical_length_, static_cast<std::size_t>(branch_length_) + id_length_);
}

std::shared_ptr<TimeStamp> MeasurementValue::GetTime() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return time_;
}

std::shared_ptr<TimeStamp> MeasurementValue::GetTimeAndValue(double* value) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (value != nullptr) *value = value_;
    return time_;
}

double MeasurementValue::GetValue() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_;
}

std::int32_t MeasurementValue::GetDeviceId() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return device_id_;
}

double MeasurementValue::GetSummaryValue() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return summary_value_;
}

std::int32_t MeasurementValue::GetSummaryScale() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return summary_scale_;
}

bool MeasurementValue::IsCsvOutputDone() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return csv_output_done_;
}

void MeasurementValue::SetCsvOutputDone(bool done) {
    std::lock_guard<std::mutex> lock(mutex_);
    csv_output_done_ = done;
}

std::string MeasurementValue::GetDisplayName() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return display_name_;
}

void MeasurementValue::SetDisplayName(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    display_name_ = name;
}

}  // namespace orvf
