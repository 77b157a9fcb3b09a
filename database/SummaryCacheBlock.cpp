/*
 * Stores a block's values in an array allocated once at full capacity; Add writes without checking
 * for room, so Full() must be false beforehand.
 */
#include "database/SummaryCacheBlock.h"

#include <utility>

namespace orvf {

SummaryCacheBlock::SummaryCacheBlock(std::shared_ptr<const std::string> time,
                                     std::shared_ptr<const SummaryCacheIds> ids, std::uint32_t capacity)
    : time_(std::move(time)), ids_(std::move(ids)), values_(new double[capacity]), capacity_(capacity) {}

std::uint32_t SummaryCacheBlock::Add(double value) {
    values_[size_] = value;
    return size_++;
}

}  // namespace orvf
