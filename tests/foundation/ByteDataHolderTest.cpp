/*
 * Fixes the contract of a holder that owns a malloc buffer and leaves its pointer and length open
 * to callers. The tests build it from a size or from an existing buffer, then copy out of it and
 * compare with it. Both operations go by the current signed length, not by the size allocated, so
 * changing that field changes their outcome.
 */
#include "foundation/ByteDataHolder.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

namespace orvf {
namespace {

// Two holders of one buffer would both free it, so a copy must not even compile.
static_assert(!std::is_copy_constructible<ByteDataHolder>::value, "holder owns its buffer");
static_assert(!std::is_copy_assignable<ByteDataHolder>::value, "holder owns its buffer");

TEST(ByteDataHolderTest, SizedHolderIsZeroFilled) {
    ByteDataHolder holder(64);
    ASSERT_NE(holder.data, nullptr);
    EXPECT_EQ(holder.length, 64);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(holder.data[i], 0) << i;
}

// An empty holder is a valid value: copying nothing to null succeeds, and it equals null with
// length 0 but not a single byte.
TEST(ByteDataHolderTest, ZeroOrNegativeSizeGivesEmptyHolder) {
    for (std::int32_t size : {0, -1, -100}) {
        SCOPED_TRACE(size);
        ByteDataHolder holder(size);
        EXPECT_EQ(holder.data, nullptr);
        EXPECT_EQ(holder.length, 0);
        EXPECT_TRUE(holder.CopyTo(nullptr, 0));
        EXPECT_TRUE(holder.Equals(nullptr, 0));
        const unsigned char byte = 1;
        EXPECT_FALSE(holder.Equals(&byte, 1));
    }
}

TEST(ByteDataHolderTest, AdoptsMallocBufferAndFreesIt) {
    // The buffer has to come from malloc to match the way the holder releases it. The test must
    // not free it as well, since ownership passes with the constructor.
    auto* buffer = static_cast<unsigned char*>(std::malloc(3));
    ASSERT_NE(buffer, nullptr);
    std::memcpy(buffer, "\x01\x02\x03", 3);
    // The leak checker of the sanitizer build catches a buffer left behind.
    ByteDataHolder holder(buffer, 3);
    EXPECT_EQ(holder.data, buffer);
    EXPECT_EQ(holder.length, 3);
    const unsigned char expected[] = {1, 2, 3};
    EXPECT_TRUE(holder.Equals(expected, 3));
}

TEST(ByteDataHolderTest, CopyToChecksCapacity) {
    ByteDataHolder holder(4);
    std::memcpy(holder.data, "\xAA\xBB\xCC\xDD", 4);

    struct Case {
        std::uint32_t capacity;
        bool copied;
    };
    // Spare room is fine, but one byte too few copies nothing at all rather than a shortened part.
    const std::vector<Case> cases = {{4, true}, {5, true}, {3, false}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        // The 0xEE filling reveals a write beyond the four bytes, or any write at all when the
        // copy is refused.
        std::vector<unsigned char> destination(8, 0xEE);
        EXPECT_EQ(holder.CopyTo(destination.data(), c.capacity), c.copied);
        const std::vector<unsigned char> expected =
            c.copied ? std::vector<unsigned char>{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xEE, 0xEE, 0xEE}
                     : std::vector<unsigned char>(8, 0xEE);
        EXPECT_EQ(destination, expected);
    }
}

TEST(ByteDataHolderTest, LoweredLengthLimitsCopyAndCompare) {
    ByteDataHolder holder(4);
    std::memcpy(holder.data, "\x01\x02\x03\x04", 4);
    // Only the field changes; the buffer still has four bytes, yet the last two no longer count.
    holder.length = 2;

    unsigned char destination[2] = {0, 0};
    EXPECT_TRUE(holder.CopyTo(destination, 2));
    EXPECT_EQ(destination[0], 1);
    EXPECT_EQ(destination[1], 2);

    const unsigned char two[] = {1, 2};
    const unsigned char four[] = {1, 2, 3, 4};
    EXPECT_TRUE(holder.Equals(two, 2));
    EXPECT_FALSE(holder.Equals(four, 4));

    // A negative length makes both calls fail, even when the other side passes the same -1, so it
    // never matches as an equal length.
    holder.length = -1;
    EXPECT_FALSE(holder.CopyTo(destination, 2));
    EXPECT_FALSE(holder.Equals(two, -1));
}

TEST(ByteDataHolderTest, EqualsComparesLengthAndEveryByte) {
    ByteDataHolder holder(3);
    std::memcpy(holder.data, "abc", 3);

    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        bool equal;
    };
    // The longer case adds only a zero byte, which a string comparison would miss.
    const std::vector<Case> cases = {
        {"same", {'a', 'b', 'c'}, true},
        {"shorter", {'a', 'b'}, false},
        {"longer", {'a', 'b', 'c', 0}, false},
        {"last byte differs", {'a', 'b', 'd'}, false},
        {"first byte differs", {'x', 'b', 'c'}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(holder.Equals(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size())), c.equal);
    }
}

}  // namespace
}  // namespace orvf
