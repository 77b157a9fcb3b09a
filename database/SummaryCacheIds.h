#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvf {

// What the cached rows of a block repeat for every value series: the
// commonId (its three parts one after the other in one character table),
// the scale, fs and deviceId. A plant summarises the same series in the
// same order every time, so the blocks of the next summary time share the
// table of the block at the same place of the previous one, and a row of
// them costs little more than its value.
//
// Filled once by the block that makes it; other threads read its earlier
// entries meanwhile, so nothing of it ever moves: both tables are made at
// their full size and an entry is only added behind the last one.
class SummaryCacheIds {
public:
    // A series entry. The parts' lengths are 16 bits: the physicalId and
    // branchNo are codes of a few characters and the valueId is at most a
    // few tens; more is refused with std::length_error.
    struct Series {
        std::uint32_t id_offset = 0;
        std::uint16_t physical_length = 0;
        std::uint16_t branch_length = 0;
        std::uint16_t value_length = 0;
        std::int32_t scale = 0;
        std::int32_t fs = 0;
        std::int32_t device_id = 0;
    };

    // Room for `rows` series and `id_bytes` characters of commonIds.
    SummaryCacheIds(std::uint32_t rows, std::size_t id_bytes);
    SummaryCacheIds(const SummaryCacheIds&) = delete;
    SummaryCacheIds& operator=(const SummaryCacheIds&) = delete;

    // Adds a series behind the last; false (and nothing added) when either
    // table has no room left for it.
    bool Add(const std::string& physical_id, const std::string& branch_no, const std::string& value_id,
             std::int32_t scale, std::int32_t fs, std::int32_t device_id);
    // Whether entry i is that series.
    bool Matches(std::uint32_t i, const std::string& physical_id, const std::string& branch_no,
                 const std::string& value_id, std::int32_t scale, std::int32_t fs, std::int32_t device_id) const;

    // The entries added so far (for the block that fills it).
    std::uint32_t Size() const { return size_; }
    const Series& At(std::uint32_t i) const { return series_[i]; }
    std::string_view CommonId(std::uint32_t i) const {
        const Series& s = series_[i];
        return std::string_view(ids_.get() + s.id_offset,
                                static_cast<std::size_t>(s.physical_length) + s.branch_length + s.value_length);
    }

private:
    std::unique_ptr<Series[]> series_;
    std::unique_ptr<char[]> ids_;
    std::uint32_t rows_;
    std::uint32_t size_ = 0;
    std::size_t id_bytes_;
    std::size_t id_used_ = 0;
};

}  // namespace orvf
