#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "database/SummaryCacheIds.h"

namespace orvf {

// Cached rows of one summary time made together: their time text, their
// series (a table of its own or the one of the previous time's block at
// the same place) and their values. Rows are made by the database that
// made the block, one behind the other, while other lists read its earlier
// rows: the values are reserved at the block's full size and never move.
class SummaryCacheBlock {
public:
    // Room for `capacity` rows (at most the series table's size).
    SummaryCacheBlock(std::shared_ptr<const std::string> time, std::shared_ptr<const SummaryCacheIds> ids,
                      std::uint32_t capacity);
    SummaryCacheBlock(const SummaryCacheBlock&) = delete;
    SummaryCacheBlock& operator=(const SummaryCacheBlock&) = delete;

    // "%Y-%m-%d %H:%M:%S", UTC, as every row of the block is written.
    const std::string& Time() const { return *time_; }
    const SummaryCacheIds& Ids() const { return *ids_; }
    double Value(std::uint32_t i) const { return values_[i]; }

    // For the database that fills it: the rows made, whether there is room
    // for one more, and the next row (its series is entry Size() of the
    // table); its position.
    std::uint32_t Size() const { return size_; }
    bool Full() const { return size_ == capacity_; }
    std::uint32_t Add(double value);

private:
    std::shared_ptr<const std::string> time_;
    std::shared_ptr<const SummaryCacheIds> ids_;
    std::unique_ptr<double[]> values_;
    std::uint32_t capacity_;
    std::uint32_t size_ = 0;
};

}  // namespace orvf
