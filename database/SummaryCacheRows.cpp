/*
 * Keeps cached rows as runs in cache order, which indexing walks and Append extends.
 */
#include "database/SummaryCacheRows.h"

#include <stdexcept>

namespace orvf {

SummaryCacheRow SummaryCacheRows::operator[](std::size_t i) const {
    for (const Run& run : runs_) {
        const std::size_t length = run.end - run.begin;
        if (i < length) return SummaryCacheRow(run.block.get(), static_cast<std::uint32_t>(run.begin + i));
        // Makes i relative to the next run: with runs of 3 and 5 rows, row 4 becomes row 1 of the
        // second.
        i -= length;
    }
    throw std::out_of_range("summary cache row");
}

void SummaryCacheRows::push_back(const Entry& entry) {
    if (!entry.block) return;
    Append(entry.block, entry.index);
}

void SummaryCacheRows::Append(const std::shared_ptr<const SummaryCacheBlock>& block, std::uint32_t position) {
    ++size_;
    // A position that skips rows, as when Retain drops some, starts a new run even in the same
    // block.
    if (!runs_.empty() && runs_.back().block == block && runs_.back().end == position) {
        ++runs_.back().end;
        return;
    }
    runs_.push_back(Run{block, position, position + 1});
}

void SummaryCacheRows::clear() {
    std::vector<Run>().swap(runs_);
    size_ = 0;
}

}  // namespace orvf
