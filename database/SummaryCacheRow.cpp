/*
 * Cuts a row's commonId back into its parts by the lengths kept with its series, and builds a full
 * record from them. The parts are views into the shared character table, while ToInfo makes
 * strings of them.
 */
#include "database/SummaryCacheRow.h"

namespace orvf {

std::string_view SummaryCacheRow::PhysicalId() const {
    const SummaryCacheIds::Series& s = block_->Ids().At(index_);
    return CommonId().substr(0, s.physical_length);
}

std::string_view SummaryCacheRow::BranchNo() const {
    const SummaryCacheIds::Series& s = block_->Ids().At(index_);
    return CommonId().substr(s.physical_length, s.branch_length);
}

std::string_view SummaryCacheRow::ValueId() const {
    const SummaryCacheIds::Series& s = block_->Ids().At(index_);
    // Without a count the rest of the id is taken: lengths 3, 2 and 4 give characters 5 to 8.
    return CommonId().substr(static_cast<std::size_t>(s.physical_length) + s.branch_length);
}

MeasurementLogDataInfo SummaryCacheRow::ToInfo() const {
    MeasurementLogDataInfo info;
    info.commonId = std::string(CommonId());
    info.time = Time();
    info.physicalId = std::string(PhysicalId());
    info.branchNo = std::string(BranchNo());
    info.valueId = std::string(ValueId());
    info.value = Value();
    info.scale = Scale();
    info.fs = Fs();
    info.deviceId = DeviceId();
    info.sent = 0;
    return info;
}

}  // namespace orvf
