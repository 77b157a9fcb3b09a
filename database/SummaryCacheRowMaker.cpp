#include "database/SummaryCacheRowMaker.h"

#include <algorithm>
#include <utility>

#include "foundation/TimeStamp.h"

namespace orvf {

namespace {

// Id bytes a new table holds per row beyond the first row's id: the ids
// of one plant differ by a few characters; a table that runs out of them
// only ends its block early.
constexpr std::size_t kIdSlack = 4;
// The longest id a table makes room for at every row; a longer one gets a
// table of fewer rows rather than a huge one.
constexpr std::size_t kLongId = 64;

}  // namespace

SummaryCacheRows::Entry SummaryCacheRowMaker::Make(const TimeStamp& time, const std::string& physical_id,
                                                   const std::string& branch_no, double value,
                                                   const std::string& value_id, std::int32_t scale,
                                                   std::int32_t fs, std::int32_t device_id) {
    if (!has_time_ || time_ != time.GetTimestamp()) {
        has_time_ = true;
        time_ = time.GetTimestamp();
        time_text_ = std::make_shared<const std::string>(time.ToDateTimeString());
        previous_tables_ = std::move(tables_);
        tables_.clear();
        in_step_ = true;
        block_.reset();
        own_ids_.reset();
    }
    bool fits = false;
    if (block_ && !block_->Full()) {
        if (own_ids_) {
            fits = own_ids_->Add(physical_id, branch_no, value_id, scale, fs, device_id);
        } else {
            fits = block_->Ids().Matches(block_->Size(), physical_id, branch_no, value_id, scale, fs, device_id);
            if (!fits) in_step_ = false;
        }
    }
    if (!fits) OpenBlock(physical_id, branch_no, value_id, scale, fs, device_id);
    SummaryCacheRows::Entry entry;
    entry.index = block_->Add(value);
    entry.block = block_;
    return entry;
}

void SummaryCacheRowMaker::OpenBlock(const std::string& physical_id, const std::string& branch_no,
                                     const std::string& value_id, std::int32_t scale, std::int32_t fs,
                                     std::int32_t device_id) {
    std::shared_ptr<const SummaryCacheIds> shared;
    if (in_step_ && tables_.size() < previous_tables_.size()) {
        shared = previous_tables_[tables_.size()];
        if (!shared->Matches(0, physical_id, branch_no, value_id, scale, fs, device_id)) {
            shared.reset();
            in_step_ = false;
        }
    }
    if (shared) {
        own_ids_.reset();
        block_ = std::make_shared<SummaryCacheBlock>(time_text_, shared, shared->Size());
        tables_.push_back(shared);
        return;
    }
    const std::size_t id_length = physical_id.size() + branch_no.size() + value_id.size();
    auto ids = std::make_shared<SummaryCacheIds>(
        SummaryCacheRows::kBlockRows,
        std::max(id_length, SummaryCacheRows::kBlockRows * (std::min(id_length, kLongId) + kIdSlack)));
    // An id refused here leaves the open block as it was.
    ids->Add(physical_id, branch_no, value_id, scale, fs, device_id);
    own_ids_ = std::move(ids);
    block_ = std::make_shared<SummaryCacheBlock>(time_text_, own_ids_, SummaryCacheRows::kBlockRows);
    tables_.push_back(own_ids_);
}

void SummaryCacheRowMaker::Forget() {
    has_time_ = false;
    time_text_.reset();
    block_.reset();
    own_ids_.reset();
    std::vector<std::shared_ptr<const SummaryCacheIds>>().swap(previous_tables_);
    std::vector<std::shared_ptr<const SummaryCacheIds>>().swap(tables_);
    in_step_ = true;
}

}  // namespace orvf
