/*
 * Holds a byte buffer with its length, either adopted from the caller or allocated zeroed, and
 * frees it on destruction; copying out and comparing both go by that length.
 */
#include "foundation/ByteDataHolder.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace orvf {

// The buffer must come from malloc or its relatives, because the destructor calls free on it.
ByteDataHolder::ByteDataHolder(unsigned char* buffer, std::int32_t validLength)
    : data(buffer), length(validLength < 0 ? 0 : validLength) {}

ByteDataHolder::ByteDataHolder(std::int32_t size) : data(nullptr), length(0) {
    if (size <= 0) return;
    // calloc: a malloc'd buffer that is already zeroed, released with free.
    data = static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(size), 1));
    if (data == nullptr) throw std::bad_alloc();
    length = size;
}

ByteDataHolder::~ByteDataHolder() { std::free(data); }

bool ByteDataHolder::CopyTo(unsigned char* destination, std::uint32_t capacity) const {
    // The negative test comes first: cast to unsigned, -1 would become 4294967295.
    if (length < 0 || capacity < static_cast<std::uint32_t>(length)) return false;
    if (length == 0) return true;
    if (destination == nullptr || data == nullptr) return false;
    std::memcpy(destination, data, static_cast<std::size_t>(length));
    return true;
}

bool ByteDataHolder::Equals(const unsigned char* other, std::int32_t otherLength) const {
    if (otherLength != length || length < 0) return false;
    if (length == 0) return true;
    // With a non-zero length, a null pointer equals only another null pointer.
    if (other == nullptr || data == nullptr) return other == data;
    return std::memcmp(data, other, static_cast<std::size_t>(length)) == 0;
}

}  // namespace orvf
