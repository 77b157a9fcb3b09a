#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "database/MeasurementLogDataInfo.h"
#include "database/SummaryCacheBlock.h"

namespace orvf {

// One summarised row waiting in the summary cache for its write, as a view
// of its place in its block: a plant of a few thousand values caches tens
// of thousands of rows between two writes, so a row is kept as a value in
// a block that shares its time text and, with the same series of other
// summary times, its ids. No sent flag: a cached row is unsent. Never
// changed once made, so the summary database and its backup share it. The
// view is valid while a list holds the row's block.
class SummaryCacheRow {
public:
    SummaryCacheRow(const SummaryCacheBlock* block, std::uint32_t index) : block_(block), index_(index) {}

    // physicalId + branchNo + valueId.
    std::string_view CommonId() const { return block_->Ids().CommonId(index_); }
    // "%Y-%m-%d %H:%M:%S", UTC, as the row is written.
    const std::string& Time() const { return block_->Time(); }
    // The three parts of the commonId, as long as the row's block lives.
    std::string_view PhysicalId() const;
    std::string_view BranchNo() const;
    std::string_view ValueId() const;
    double Value() const { return block_->Value(index_); }
    std::int32_t Scale() const { return block_->Ids().At(index_).scale; }
    std::int32_t Fs() const { return block_->Ids().At(index_).fs; }
    std::int32_t DeviceId() const { return block_->Ids().At(index_).device_id; }

    // The whole row, unsent.
    MeasurementLogDataInfo ToInfo() const;

    // The same row of the same block.
    bool operator==(const SummaryCacheRow& other) const {
        return block_ == other.block_ && index_ == other.index_;
    }

private:
    const SummaryCacheBlock* block_;
    std::uint32_t index_;
};

}  // namespace orvf
