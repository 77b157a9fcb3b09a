/*
 * Checks the CheckSum functions against known answers, against a second CRC implementation written
 * here, and against properties such as the fixed residue left by a frame that carries its own CRC.
 * Results that come as a ByteDataHolder are copied into a vector by HolderBytes, so that gtest can
 * compare and print them. The tests share no state, and the random inputs use fixed seeds, so a
 * failure repeats.
 */
#include "foundation/CheckSum.h"

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvf {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Copies just length bytes, which keeps the padding behind a result out of comparisons. The holder
// is dereferenced unchecked and must not be null.
Bytes HolderBytes(const std::shared_ptr<ByteDataHolder>& holder) {
    return Bytes(holder->data, holder->data + holder->length);
}

// Bit-by-bit X-25 to check the table-driven one against.
std::uint16_t ReferenceX25(const Bytes& data) {
    // Starts from all ones and is inverted at the end, so empty input gives 0xFFFF ^ 0xFFFF = 0.
    std::uint16_t crc = 0xFFFF;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            // Bits leave at the low end, so the polynomial 0x1021 appears bit-reversed as 0x8408.
            // It is folded in only when the bit shifted out was 1.
            crc = (crc & 1U) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408U)
                                  : static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return static_cast<std::uint16_t>(crc ^ 0xFFFF);
}

TEST(CheckSumTest, Crc16ModbusKnownValues) {
    struct Case {
        const char* name;
        Bytes data;
        // Expected bytes in buffer order, low byte first: the CRC 0x4B37 of the check string is
        // listed as 37 4B.
        Bytes crc;
    };
    const std::vector<Case> cases = {
        {"empty", {}, {0xFF, 0xFF}},
        {"check string", ToBytes("123456789"), {0x37, 0x4B}},
        {"read holding register frame", {0x01, 0x03, 0x00, 0x00, 0x00, 0x01}, {0x84, 0x0A}},
        {"write single register frame", {0x11, 0x06, 0x00, 0x01, 0x00, 0x03}, {0x9A, 0x9B}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto holder = CheckSum::Crc16Modbus(c.data.data(), static_cast<std::uint32_t>(c.data.size()));
        // A null holder ends the test here, before the next lines dereference it.
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->length, 2);
        EXPECT_EQ(HolderBytes(holder), c.crc);
    }
}

TEST(CheckSumTest, Crc16ModbusFrameWithItsCrcLeavesZero) {
    std::mt19937 random(12345);
    for (std::size_t size : {1U, 7U, 64U, 255U}) {
        SCOPED_TRACE(size);
        Bytes frame(size);
        for (auto& byte : frame) byte = static_cast<unsigned char>(random());
        auto crc = CheckSum::Crc16Modbus(frame.data(), static_cast<std::uint32_t>(frame.size()));
        // The bytes go on in the order the function stored them, low byte first. Only in that
        // order is the CRC over data plus CRC sure to cancel to zero.
        frame.push_back(crc->data[0]);
        frame.push_back(crc->data[1]);
        auto residue = CheckSum::Crc16Modbus(frame.data(), static_cast<std::uint32_t>(frame.size()));
        EXPECT_EQ(HolderBytes(residue), (Bytes{0x00, 0x00}));
    }
}

TEST(CheckSumTest, Crc16X25CheckValueAndResidue) {
    Bytes data = ToBytes("123456789");
    auto holder = CheckSum::Crc16X25(data.data(), static_cast<std::uint32_t>(data.size()));
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->length, 2);
    EXPECT_EQ(HolderBytes(holder), (Bytes{0x6E, 0x90}));
    // The buffer is 4 bytes, zero after the CRC.
    EXPECT_EQ(holder->data[2], 0);
    EXPECT_EQ(holder->data[3], 0);

    data.push_back(holder->data[0]);
    data.push_back(holder->data[1]);
    ASSERT_EQ(data.size(), 11U);
    // Over data followed by its CRC, the register before the final inversion ends at 0xF0B8
    // whatever the data was. A receiver can therefore check a frame without splitting off the CRC.
    EXPECT_EQ(CheckSum::Crc16X25Raw(data.data(), 11), 0xF0B8);
    EXPECT_TRUE(CheckSum::CheckCrc16X25(data.data(), 11));

    // Flips one bit of the fifth character, '5' (0x35) becoming '4' (0x34), while the appended CRC
    // stays as it was.
    data[4] ^= 0x01;
    EXPECT_FALSE(CheckSum::CheckCrc16X25(data.data(), 11));
}

TEST(CheckSumTest, Crc16X25NullAndEmpty) {
    // A null pointer gives a null holder or false whatever the length, while a valid pointer with
    // length 0 is legal input.
    EXPECT_FALSE(CheckSum::Crc16X25(nullptr, 0));
    EXPECT_FALSE(CheckSum::Crc16X25(nullptr, 5));
    EXPECT_FALSE(CheckSum::CheckCrc16X25(nullptr, 0));
    EXPECT_FALSE(CheckSum::CheckCrc16X25(nullptr, 11));

    const unsigned char byte = 0;
    // With nothing to process, the raw form shows the start value 0xFFFF, and the inverted form
    // below is 0x0000.
    EXPECT_EQ(CheckSum::Crc16X25Raw(&byte, 0), 0xFFFF);
    auto holder = CheckSum::Crc16X25(&byte, 0);
    ASSERT_TRUE(holder);
    EXPECT_EQ(HolderBytes(holder), (Bytes{0x00, 0x00}));
}

TEST(CheckSumTest, Crc16X25TableMatchesBitwiseComputation) {
    // In a table indexed by the register's low byte XOR the input byte, the 256 one-byte inputs
    // reach each entry once, so a wrong entry fails at one value, which is printed.
    for (int value = 0; value < 256; ++value) {
        const Bytes one = {static_cast<unsigned char>(value)};
        auto holder = CheckSum::Crc16X25(one.data(), 1);
        const std::uint16_t expected = ReferenceX25(one);
        ASSERT_EQ(HolderBytes(holder), (Bytes{static_cast<unsigned char>(expected & 0xFF),
                                              static_cast<unsigned char>(expected >> 8)}))
            << value;
    }
    // A long input carries the register from byte to byte, which the one-byte cases cannot
    // exercise.
    std::mt19937 random(777);
    Bytes data(1000);
    for (auto& byte : data) byte = static_cast<unsigned char>(random());
    auto holder = CheckSum::Crc16X25(data.data(), static_cast<std::uint32_t>(data.size()));
    const std::uint16_t expected = ReferenceX25(data);
    EXPECT_EQ(HolderBytes(holder),
              (Bytes{static_cast<unsigned char>(expected & 0xFF), static_cast<unsigned char>(expected >> 8)}));
}

TEST(CheckSumTest, XorChecks) {
    struct Case {
        const char* name;
        Bytes data;
        unsigned char xorBcc;
        // Leaves out the first byte and keeps the low seven bits of the rest: FF FF gives FF & 7F
        // = 7F, while xorBcc over both bytes cancels to 0.
        unsigned char xor7Bit;
    };
    const std::vector<Case> cases = {
        {"empty", {}, 0x00, 0x00},
        {"single byte is skipped by 7-bit", {0x41}, 0x41, 0x00},
        {"three bits", {0x01, 0x02, 0x04}, 0x07, 0x06},
        {"equal bytes cancel", {0xFF, 0xFF}, 0x00, 0x7F},
        {"high bit dropped by 7-bit", {0x02, 0x81, 0x83}, 0x00, 0x02},
        {"start character skipped", {0x02, 0x30, 0x31, 0x03}, 0x02 ^ 0x30 ^ 0x31 ^ 0x03, 0x30 ^ 0x31 ^ 0x03},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto length = static_cast<std::uint32_t>(c.data.size());
        EXPECT_EQ(CheckSum::XorBcc(c.data.data(), length), c.xorBcc);
        EXPECT_EQ(CheckSum::Xor7Bit(c.data.data(), length), c.xor7Bit);
    }
}

TEST(CheckSumTest, HexChecksumsAndCaseFlags) {
    const Bytes sumData = {0x0A, 0x01};         // sum 0x0B
    const Bytes framed = {0x02, 0x0A, 0x01};    // sum from the second byte 0x0B
    const Bytes wrapping = {0xFF, 0x02};        // sum wraps to 0x01
    const Bytes xorData = {0x02, 0x2B};         // 7-bit XOR 0x2B
    auto length = [](const Bytes& b) { return static_cast<std::uint32_t>(b.size()); };

    struct Case {
        const char* name;
        // Deferred, so that each checksum runs under its own SCOPED_TRACE. The lambdas refer to
        // the vectors above, which must outlive the table.
        std::function<std::shared_ptr<ByteDataHolder>()> compute;
        std::string expected;
    };
    // For the sums, the low byte of the flag picks the case and zero means lower, so 256 acts like
    // 0 and 257 like 1. Xor7BitHex differs: of the flags tried, just 1 gives upper case.
    // SumHexFrom takes its start index last, so index 2 of 02 0A 01 sums 01 alone. LrcAscii gives
    // the two's complement of the low byte: 0x100 - 0x4A = 0xB6.
    const std::vector<Case> cases = {
        {"sum flag 0", [&] { return CheckSum::SumHex(sumData.data(), length(sumData), 0); }, "0b"},
        {"sum flag 1", [&] { return CheckSum::SumHex(sumData.data(), length(sumData), 1); }, "0B"},
        {"sum flag 2", [&] { return CheckSum::SumHex(sumData.data(), length(sumData), 2); }, "0B"},
        {"sum flag 256 (low byte 0)", [&] { return CheckSum::SumHex(sumData.data(), length(sumData), 256); }, "0b"},
        {"sum flag 257", [&] { return CheckSum::SumHex(sumData.data(), length(sumData), 257); }, "0B"},
        {"sum wraps at 256", [&] { return CheckSum::SumHex(wrapping.data(), length(wrapping), 1); }, "01"},
        {"sum of nothing", [&] { return CheckSum::SumHex(sumData.data(), 0, 1); }, "00"},
        {"sum from second byte", [&] { return CheckSum::SumHexFromSecondByte(framed.data(), length(framed), 1); },
         "0B"},
        {"sum from second byte, lower", [&] { return CheckSum::SumHexFromSecondByte(framed.data(), length(framed), 0); },
         "0b"},
        {"sum from second byte of one byte", [&] { return CheckSum::SumHexFromSecondByte(framed.data(), 1, 1); },
         "00"},
        {"sum from index 2", [&] { return CheckSum::SumHexFrom(framed.data(), length(framed), 1, 2); }, "01"},
        {"sum from past the end", [&] { return CheckSum::SumHexFrom(framed.data(), length(framed), 1, 9); }, "00"},
        {"xor7 flag 1", [&] { return CheckSum::Xor7BitHex(xorData.data(), length(xorData), 1); }, "2B"},
        {"xor7 flag 0", [&] { return CheckSum::Xor7BitHex(xorData.data(), length(xorData), 0); }, "2b"},
        {"xor7 flag 2", [&] { return CheckSum::Xor7BitHex(xorData.data(), length(xorData), 2); }, "2b"},
        {"xor7 flag -1", [&] { return CheckSum::Xor7BitHex(xorData.data(), length(xorData), -1); }, "2b"},
        {"lrc 0", [] { return CheckSum::LrcAscii(0); }, "00"},
        {"lrc 1", [] { return CheckSum::LrcAscii(1); }, "FF"},
        {"lrc 0x4A", [] { return CheckSum::LrcAscii(0x4A); }, "B6"},
        {"lrc uses the low byte only", [] { return CheckSum::LrcAscii(0x1FF); }, "01"},
        {"lrc of 256", [] { return CheckSum::LrcAscii(256); }, "00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto holder = c.compute();
        ASSERT_TRUE(holder);
        // A wrong length ends the test before the reads at fixed positions below.
        ASSERT_EQ(holder->length, 2);
        EXPECT_EQ(std::string(holder->data, holder->data + 2), c.expected);
        // Hex forms sit in a 4-byte buffer, zero after the two digits.
        EXPECT_EQ(holder->data[2], 0);
        EXPECT_EQ(holder->data[3], 0);
    }
}

TEST(CheckSumTest, ModbusLrcOfAsciiFrame) {
    // ":010300000001FB": the LRC of 01 03 00 00 00 01 is FB.
    const std::uint32_t sum = 0x01 + 0x03 + 0x00 + 0x00 + 0x00 + 0x01;
    // The sum is 5, and 0x100 - 5 = 0xFB.
    auto holder = CheckSum::LrcAscii(sum);
    EXPECT_EQ(std::string(holder->data, holder->data + holder->length), "FB");
}

}  // namespace
}  // namespace orvf
