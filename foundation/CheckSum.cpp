/*
 * Computes the checks that close a device frame: two table-driven 16-bit CRCs, XOR checks, 8-bit
 * sums and the two's complement of a sum. One generator builds the base table of both CRCs at
 * compile time, so the loops over data only look entries up. The CRC holders store the low byte
 * first, while the hexadecimal forms all go through HexPair. No function keeps state between
 * calls.
 */
#include "foundation/CheckSum.h"

#include <array>

namespace orvf {

namespace {

// The table of a reflected 16-bit CRC polynomial, one byte at a time.
constexpr std::array<std::uint16_t, 256> MakeReflectedTable(std::uint32_t polynomial) {
    // Entry i is the register left when i is shifted out bit by bit, lowest bit first. With 0x8408
    // the value 1 runs through 0x8408, 0x4204, 0x2102, 0x1081, 0x8C48, 0x4624 and 0x2312 to
    // 0x1189.
    std::array<std::uint16_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 1U) != 0 ? (value >> 1) ^ polynomial : value >> 1;
        }
        table[i] = static_cast<std::uint16_t>(value);
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kX25Table = MakeReflectedTable(0x8408U);
constexpr std::array<std::uint16_t, 256> kModbusTable = MakeReflectedTable(0xA001U);
static_assert(kModbusTable[1] == 0xC0C1 && kModbusTable[255] == 0x4040, "Modbus table");

// Two bytes per step: the table is linear, so the second byte's look-up no
// longer waits for the first's (the replies are the poller's hot path).
constexpr std::array<std::uint16_t, 256> MakeModbusPairTable() {
    std::array<std::uint16_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        // The register after byte i followed by a zero byte. For i = 1 the first step gives
        // 0xC0C1, so the entry is 0x00C0 ^ kModbusTable[0xC1] = 0x00C0 ^ 0x90C1 = 0x9001.
        table[i] = static_cast<std::uint16_t>((kModbusTable[i] >> 8) ^ kModbusTable[kModbusTable[i] & 0xFF]);
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kModbusPairTable = MakeModbusPairTable();
static_assert(kX25Table[1] == 0x1189 && kX25Table[2] == 0x2312, "X-25 table");

// Register left by a payload followed by its own CRC. An empty payload has the CRC bytes 00 00,
// which take the register from 0xFFFF through 0x0F87 to this value.
constexpr std::uint16_t kX25Residue = 0xF0B8;

// Two hexadecimal digits and a zero byte in a 4-byte buffer, length 2.
std::shared_ptr<ByteDataHolder> HexPair(unsigned char value, bool upper) {
    static const char kUpper[] = "0123456789ABCDEF";
    static const char kLower[] = "0123456789abcdef";
    const char* digits = upper ? kUpper : kLower;
    auto holder = std::make_shared<ByteDataHolder>(4);
    holder->data[0] = static_cast<unsigned char>(digits[value >> 4]);
    holder->data[1] = static_cast<unsigned char>(digits[value & 0x0F]);
    holder->data[2] = 0;
    // Keeps the closing zero out of the valid bytes that CopyTo and Equals work on.
    holder->length = 2;
    return holder;
}

}  // namespace

std::uint16_t CheckSum::Crc16ModbusValue(const unsigned char* data, std::uint32_t length) {
    std::uint16_t crc = 0xFFFF;
    if (data == nullptr) return crc;
    std::uint32_t i = 0;
    // An odd last byte is left to the single step below; length 0 runs neither.
    for (; i + 1 < length; i += 2) {
        const std::uint32_t pair = static_cast<std::uint32_t>(data[i]) | (static_cast<std::uint32_t>(data[i + 1]) << 8);
        // For the bytes 01 03 the pair is 0x0301 and x is 0xFCFE; the tables give 0x6040 ^ 0x4100
        // = 0x2140, which Crc16Modbus stores as 40 21.
        const std::uint32_t x = crc ^ pair;
        crc = static_cast<std::uint16_t>(kModbusPairTable[x & 0xFF] ^ kModbusTable[(x >> 8) & 0xFF]);
    }
    if (i < length) crc = static_cast<std::uint16_t>(kModbusTable[(data[i] ^ crc) & 0xFF] ^ (crc >> 8));
    return crc;
}

std::shared_ptr<ByteDataHolder> CheckSum::Crc16Modbus(const unsigned char* data, std::uint32_t length) {
    const std::uint16_t crc = Crc16ModbusValue(data, length);
    auto holder = std::make_shared<ByteDataHolder>(2);
    holder->data[0] = static_cast<unsigned char>(crc & 0xFF);
    holder->data[1] = static_cast<unsigned char>(crc >> 8);
    return holder;
}

std::uint16_t CheckSum::Crc16X25Raw(const unsigned char* data, std::uint32_t length) {
    std::uint16_t crc = 0xFFFF;
    if (data == nullptr) return crc;
    for (std::uint32_t i = 0; i < length; ++i) {
        crc = static_cast<std::uint16_t>(kX25Table[(data[i] ^ crc) & 0xFF] ^ (crc >> 8));
    }
    return crc;
}

std::shared_ptr<ByteDataHolder> CheckSum::Crc16X25(const unsigned char* data, std::uint32_t length) {
    if (data == nullptr) return nullptr;
    const std::uint16_t crc = static_cast<std::uint16_t>(Crc16X25Raw(data, length) ^ 0xFFFF);
    auto holder = std::make_shared<ByteDataHolder>(4);
    holder->data[0] = static_cast<unsigned char>(crc & 0xFF);
    holder->data[1] = static_cast<unsigned char>(crc >> 8);
    holder->length = 2;
    return holder;
}

bool CheckSum::CheckCrc16X25(const unsigned char* data, std::uint32_t length) {
    return data != nullptr && Crc16X25Raw(data, length) == kX25Residue;
}

unsigned char CheckSum::XorBcc(const unsigned char* data, std::uint32_t length) {
    unsigned char result = 0;
    if (data == nullptr) return result;
    for (std::uint32_t i = 0; i < length; ++i) result ^= data[i];
    return result;
}

unsigned char CheckSum::Xor7Bit(const unsigned char* data, std::uint32_t length) {
    unsigned char result = 0;
    if (data == nullptr) return result;
    // Starting at 1 makes a range of one byte give 0. The bytes 02 31 B2 give 0x31 ^ 0x32 = 0x03.
    for (std::uint32_t i = 1; i < length; ++i) result ^= static_cast<unsigned char>(data[i] & 0x7F);
    return result;
}

std::shared_ptr<ByteDataHolder> CheckSum::Xor7BitHex(const unsigned char* data, std::uint32_t length,
                                                     std::int32_t caseFlag) {
    // A flag of 2 gives lower case here but upper case in SumHexFrom.
    return HexPair(Xor7Bit(data, length), caseFlag == 1);
}

std::shared_ptr<ByteDataHolder> CheckSum::SumHexFrom(const unsigned char* data, std::uint32_t length,
                                                     std::int32_t caseFlag, std::uint32_t start) {
    unsigned char sum = 0;
    if (data != nullptr) {
        // The sum wraps at 256: 0xF0 + 0x20 leaves 0x10.
        for (std::uint32_t i = start; i < length; ++i) sum = static_cast<unsigned char>(sum + data[i]);
    }
    return HexPair(sum, (caseFlag & 0xFF) != 0);
}

std::shared_ptr<ByteDataHolder> CheckSum::SumHex(const unsigned char* data, std::uint32_t length,
                                                 std::int32_t caseFlag) {
    return SumHexFrom(data, length, caseFlag, 0);
}

std::shared_ptr<ByteDataHolder> CheckSum::SumHexFromSecondByte(const unsigned char* data, std::uint32_t length,
                                                               std::int32_t caseFlag) {
    return SumHexFrom(data, length, caseFlag, 1);
}

std::shared_ptr<ByteDataHolder> CheckSum::LrcAscii(std::uint32_t sum) {
    // A low byte of 0xF7 gives 0x09. The outer mask turns the 256 of a zero low byte back into 0.
    const unsigned char lrc = static_cast<unsigned char>((256U - (sum & 0xFFU)) & 0xFFU);
    return HexPair(lrc, true);
}

}  // namespace orvf
