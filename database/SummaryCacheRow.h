#pragma once

#include <cstdint>
#include <string>

#include "database/MeasurementLogDataInfo.h"

namespace orvf {

// One summarised row waiting in the summary cache for its write. A plant of
// a few thousand values caches tens of thousands of rows between two
// writes, so a row keeps what its MeasurementLogDataInfo would hold in a
// third of the space: the commonId alone (the physicalId, branchNo and
// valueId are its three parts, cut at the lengths kept; short enough to sit
// in the text itself), the time text shared by every row of one summary
// time, and no sent flag: a cached row is unsent. Never changed once made,
// so the summary database and its backup share one object.
class SummaryCacheRow {
public:
    // The physicalId and branchNo are short codes (a few characters); more
    // than 65535 bytes of either is refused with std::length_error. The
    // time text is shared by every row of one summary time and must outlive
    // the row (the block of rows it is made in holds it); none is an empty
    // text.
    SummaryCacheRow(const std::string* time, const std::string& physical_id,
                    const std::string& branch_no, const std::string& value_id, double value, std::int32_t scale,
                    std::int32_t fs, std::int32_t device_id);

    const std::string& CommonId() const { return common_id_; }
    // "%Y-%m-%d %H:%M:%S", UTC, as the row is written.
    const std::string& Time() const { return *time_; }
    std::string PhysicalId() const;
    std::string BranchNo() const;
    std::string ValueId() const;
    double Value() const { return value_; }
    std::int32_t Scale() const { return scale_; }
    std::int32_t Fs() const { return fs_; }
    std::int32_t DeviceId() const { return device_id_; }

    // The whole row, unsent.
    MeasurementLogDataInfo ToInfo() const;

private:
    std::string common_id_;
    const std::string* time_;
    double value_;
    std::int32_t scale_;
    std::int32_t fs_;
    std::int32_t device_id_;
    std::uint16_t physical_length_;
    std::uint16_t branch_length_;
};

}  // namespace orvf
