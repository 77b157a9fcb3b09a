/*
 * Checks hex conversion in both directions: HexUtil parses text into a buffer the caller supplies,
 * and XmlUtil turns a ByteDataHolder into lowercase digits. The parsing cases share one table that
 * compares the return code and the whole buffer, so a stray write shows up as well as a wrong
 * code.
 */
#include "foundation/HexUtil.h"
#include "foundation/XmlUtil.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvf {
namespace {

using Bytes = std::vector<unsigned char>;
// Differs from each byte the cases decode, so an untouched position can be told from a written
// one.
constexpr unsigned char kSentinel = 0xEE;

// An odd last digit is not counted: three digits give 3 / 2 = 1 byte.
TEST(HexUtilTest, GetByteLength) {
    EXPECT_EQ(HexUtil::GetByteLength(""), 0);
    EXPECT_EQ(HexUtil::GetByteLength("0"), 0);
    EXPECT_EQ(HexUtil::GetByteLength("0A"), 1);
    EXPECT_EQ(HexUtil::GetByteLength("0A1"), 1);
    EXPECT_EQ(HexUtil::GetByteLength("0A1b"), 2);
}

TEST(HexUtilTest, HexToBytes) {
    struct Case {
        std::string text;
        std::uint32_t capacity;
        std::int32_t result;
        Bytes buffer;  // the 4-byte buffer afterwards
    };
    // Too little capacity gives -1 before anything is stored. A bad digit gives -2 but keeps the
    // pairs before it: "0A0G" stores 0x0A, then stops.
    const std::vector<Case> cases = {
        {"0A1b", 2, 0, {0x0A, 0x1B, kSentinel, kSentinel}},
        {"0A1b", 4, 0, {0x0A, 0x1B, kSentinel, kSentinel}},
        {"FFff0080", 4, 0, {0xFF, 0xFF, 0x00, 0x80}},
        {"0A1b", 1, -1, {kSentinel, kSentinel, kSentinel, kSentinel}},
        {"0A1b", 0, -1, {kSentinel, kSentinel, kSentinel, kSentinel}},
        {"0A1", 1, 0, {0x0A, kSentinel, kSentinel, kSentinel}},
        {"", 0, 0, {kSentinel, kSentinel, kSentinel, kSentinel}},
        {"0G", 1, -2, {kSentinel, kSentinel, kSentinel, kSentinel}},
        {"0A0G", 2, -2, {0x0A, kSentinel, kSentinel, kSentinel}},
        // Exactly two digits: what strtol would take is refused.
        {" 1", 1, -2, {kSentinel, kSentinel, kSentinel, kSentinel}},
        {"1 ", 1, -2, {kSentinel, kSentinel, kSentinel, kSentinel}},
        {"+1", 1, -2, {kSentinel, kSentinel, kSentinel, kSentinel}},
        {"-1", 1, -2, {kSentinel, kSentinel, kSentinel, kSentinel}},
        {"0x", 1, -2, {kSentinel, kSentinel, kSentinel, kSentinel}},
        {"0A0x1F", 3, -2, {0x0A, kSentinel, kSentinel, kSentinel}},
        {std::string("0\0", 2), 1, -2, {kSentinel, kSentinel, kSentinel, kSentinel}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text [" + c.text + "] capacity " + std::to_string(c.capacity));
        // Four bytes whatever the capacity, so a write past a smaller capacity is still compared.
        Bytes buffer(4, kSentinel);
        EXPECT_EQ(HexUtil::HexToBytes(c.text, buffer.data(), c.capacity), c.result);
        EXPECT_EQ(buffer, c.buffer);
    }
}

TEST(HexUtilTest, HexToBytesNullBuffer) {
    // A null buffer is accepted here because there is nothing to store.
    EXPECT_EQ(HexUtil::HexToBytes("", nullptr, 0), 0);
    EXPECT_EQ(HexUtil::HexToBytes("0A", nullptr, 4), -1);
}

TEST(XmlUtilTest, ToHexString) {
    auto holder = std::make_shared<ByteDataHolder>(3);
    std::memcpy(holder->data, "\x01\xAB\xF0", 3);
    EXPECT_EQ(XmlUtil::ToHexString(holder), "01abf0");
    // The length field bounds the output, not the three bytes allocated.
    holder->length = 1;
    EXPECT_EQ(XmlUtil::ToHexString(holder), "01");
    EXPECT_EQ(XmlUtil::ToHexString(std::make_shared<ByteDataHolder>(0)), "");
    EXPECT_EQ(XmlUtil::ToHexString(nullptr), "");
}

}  // namespace
}  // namespace orvf
