#pragma once

#include <cstdint>

namespace orvf {

// Owned byte buffer in which frames, replies and checksums travel, passed as
// std::shared_ptr<ByteDataHolder>. The buffer comes from malloc and is released
// with free. Both members are public: frame code fills `data` directly and may
// lower `length` below the size that was allocated.
class ByteDataHolder {
public:
    // Adopts a malloc'd buffer of `validLength` valid bytes; it is freed with the
    // holder. A negative length is taken as 0.
    ByteDataHolder(unsigned char* buffer, std::int32_t validLength);

    // Allocates `size` zeroed bytes. A size of 0 or below gives an empty holder
    // (null data, length 0); failing allocation throws std::bad_alloc.
    explicit ByteDataHolder(std::int32_t size);

    virtual ~ByteDataHolder();

    ByteDataHolder(const ByteDataHolder&) = delete;
    ByteDataHolder& operator=(const ByteDataHolder&) = delete;

    // Copies the `length` valid bytes into `destination`; false, with nothing
    // copied, when `capacity` is below the length (or the length is negative).
    bool CopyTo(unsigned char* destination, std::uint32_t capacity) const;

    // True when the lengths are the same and every byte is equal.
    bool Equals(const unsigned char* other, std::int32_t otherLength) const;

    unsigned char* data;
    std::int32_t length;
};

}  // namespace orvf
