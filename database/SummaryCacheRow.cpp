#include "database/SummaryCacheRow.h"

#include <limits>
#include <stdexcept>
#include <utility>

namespace orvf {

namespace {

std::uint16_t PartLength(const std::string& part) {
    if (part.size() > std::numeric_limits<std::uint16_t>::max()) {
        throw std::length_error("summary row id part too long");
    }
    return static_cast<std::uint16_t>(part.size());
}

}  // namespace

SummaryCacheRow::SummaryCacheRow(const std::string* time, const std::string& physical_id,
                                 const std::string& branch_no, const std::string& value_id, double value,
                                 std::int32_t scale, std::int32_t fs, std::int32_t device_id)
    : common_id_(physical_id + branch_no + value_id),
      time_(time),
      value_(value),
      scale_(scale),
      fs_(fs),
      device_id_(device_id),
      physical_length_(PartLength(physical_id)),
      branch_length_(PartLength(branch_no)) {
    static const std::string kNoTime;
    if (time_ == nullptr) time_ = &kNoTime;
}

std::string SummaryCacheRow::PhysicalId() const { return common_id_.substr(0, physical_length_); }

std::string SummaryCacheRow::BranchNo() const { return common_id_.substr(physical_length_, branch_length_); }

std::string SummaryCacheRow::ValueId() const {
    return common_id_.substr(static_cast<std::size_t>(physical_length_) + branch_length_);
}

MeasurementLogDataInfo SummaryCacheRow::ToInfo() const {
    MeasurementLogDataInfo info;
    info.commonId = common_id_;
    info.time = *time_;
    info.physicalId = PhysicalId();
    info.branchNo = BranchNo();
    info.valueId = ValueId();
    info.value = value_;
    info.scale = scale_;
    info.fs = fs_;
    info.deviceId = device_id_;
    info.sent = 0;
    return info;
}

}  // namespace orvf
