/*
 * Packs the series of a block into two tables of fixed size. Add appends the three id parts to the
 * character table without separators and records their offset and lengths in a series entry.
 * Matches compares a candidate with one such entry, which lets a later block decide whether it can
 * reuse the table.
 */
#include "database/SummaryCacheIds.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace orvf {

namespace {

// The lengths are stored in 16 bits, so 65535 passes and 65536 throws rather than being cut to 0
// by the cast.
std::uint16_t PartLength(const std::string& part) {
    if (part.size() > std::numeric_limits<std::uint16_t>::max()) {
        throw std::length_error("summary row id part too long");
    }
    return static_cast<std::uint16_t>(part.size());
}

}  // namespace

SummaryCacheIds::SummaryCacheIds(std::uint32_t rows, std::size_t id_bytes)
    : series_(new Series[rows]),
      ids_(new char[id_bytes > 0 ? id_bytes : 1]),
      rows_(rows),
      id_bytes_(id_bytes) {}

bool SummaryCacheIds::Add(const std::string& physical_id, const std::string& branch_no,
                          const std::string& value_id, std::int32_t scale, std::int32_t fs,
                          std::int32_t device_id) {
    Series s;
    // The lengths are checked before either table is touched, so a throw leaves the object as it
    // was.
    s.physical_length = PartLength(physical_id);
    s.branch_length = PartLength(branch_no);
    s.value_length = PartLength(value_id);
    const std::size_t length = physical_id.size() + branch_no.size() + value_id.size();
    // Compared with the bytes left, which cannot wrap because id_used_ never passes id_bytes_:
    // with 95 of 100 used, a length of 5 fits and 6 is refused.
    if (size_ == rows_ || length > id_bytes_ - id_used_) return false;
    s.id_offset = static_cast<std::uint32_t>(id_used_);
    s.scale = scale;
    s.fs = fs;
    s.device_id = device_id;
    char* out = ids_.get() + id_used_;
    std::memcpy(out, physical_id.data(), physical_id.size());
    std::memcpy(out + physical_id.size(), branch_no.data(), branch_no.size());
    std::memcpy(out + physical_id.size() + branch_no.size(), value_id.data(), value_id.size());
    id_used_ += length;
    series_[size_] = s;
    ++size_;
    return true;
}

bool SummaryCacheIds::Matches(std::uint32_t i, const std::string& physical_id, const std::string& branch_no,
                              const std::string& value_id, std::int32_t scale, std::int32_t fs,
                              std::int32_t device_id) const {
    if (i >= size_) return false;
    const Series& s = series_[i];
    // Each part's length must agree, not just the joined text: "12" + "3" and "1" + "23" store the
    // same characters but are different series.
    if (s.scale != scale || s.fs != fs || s.device_id != device_id || s.physical_length != physical_id.size() ||
        s.branch_length != branch_no.size() || s.value_length != value_id.size()) {
        return false;
    }
    const char* id = ids_.get() + s.id_offset;
    return physical_id.compare(0, physical_id.size(), id, physical_id.size()) == 0 &&
           branch_no.compare(0, branch_no.size(), id + physical_id.size(), branch_no.size()) == 0 &&
           value_id.compare(0, value_id.size(), id + physical_id.size() + branch_no.size(), value_id.size()) == 0;
}

}  // namespace orvf
