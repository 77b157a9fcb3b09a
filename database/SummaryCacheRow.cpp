#include "database/SummaryCacheRow.h"

namespace orvf {

std::string SummaryCacheRow::PhysicalId() const {
    const SummaryCacheIds::Series& s = block_->Ids().At(index_);
    return std::string(CommonId().substr(0, s.physical_length));
}

std::string SummaryCacheRow::BranchNo() const {
    const SummaryCacheIds::Series& s = block_->Ids().At(index_);
    return std::string(CommonId().substr(s.physical_length, s.branch_length));
}

std::string SummaryCacheRow::ValueId() const {
    const SummaryCacheIds::Series& s = block_->Ids().At(index_);
    return std::string(CommonId().substr(static_cast<std::size_t>(s.physical_length) + s.branch_length));
}

MeasurementLogDataInfo SummaryCacheRow::ToInfo() const {
    MeasurementLogDataInfo info;
    info.commonId = std::string(CommonId());
    info.time = Time();
    info.physicalId = PhysicalId();
    info.branchNo = BranchNo();
    info.valueId = ValueId();
    info.value = Value();
    info.scale = Scale();
    info.fs = Fs();
    info.deviceId = DeviceId();
    info.sent = 0;
    return info;
}

}  // namespace orvf
