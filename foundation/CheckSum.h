#pragma once

#include <cstdint>
#include <memory>

#include "foundation/ByteDataHolder.h"

namespace orvf {

// Error checks that end the frames of field devices. Every operation reads the
// byte range (data, length); a null data pointer is read as an empty range,
// except where noted. The holders returned have length 2: the binary CRCs use
// a 2-byte buffer, the hexadecimal forms a 4-byte buffer holding the two ASCII
// digits followed by a zero byte.
class CheckSum {
public:
    virtual ~CheckSum() = default;

    // CRC-16/MODBUS (init 0xFFFF, reflected poly 0xA001, no final XOR), low byte first.
    static std::shared_ptr<ByteDataHolder> Crc16Modbus(const unsigned char* data, std::uint32_t length);
    // The same register as a number (0xFFFF for null data), without a holder.
    static std::uint16_t Crc16ModbusValue(const unsigned char* data, std::uint32_t length);

    // CRC-16/X-25 (reflected poly 0x8408, init 0xFFFF, final XOR 0xFFFF), low
    // byte first; an empty pointer when data is null.
    static std::shared_ptr<ByteDataHolder> Crc16X25(const unsigned char* data, std::uint32_t length);

    // The X-25 register after the table loop, without the final XOR.
    static std::uint16_t Crc16X25Raw(const unsigned char* data, std::uint32_t length);

    // True when data (its 2 CRC bytes included) is not null and leaves the X-25
    // residue 0xF0B8.
    static bool CheckCrc16X25(const unsigned char* data, std::uint32_t length);

    // XOR of all bytes (0 for an empty range).
    static unsigned char XorBcc(const unsigned char* data, std::uint32_t length);

    // XOR of the low seven bits of every byte but the first (the start character).
    static unsigned char Xor7Bit(const unsigned char* data, std::uint32_t length);

    // Xor7Bit as two hexadecimal digits: upper case only when caseFlag is 1.
    static std::shared_ptr<ByteDataHolder> Xor7BitHex(const unsigned char* data, std::uint32_t length,
                                                      std::int32_t caseFlag);

    // 8-bit sum of the bytes from `start` to the end as two hexadecimal digits:
    // upper case when the low byte of caseFlag is not 0. A start at or past the
    // end sums nothing ("00").
    static std::shared_ptr<ByteDataHolder> SumHexFrom(const unsigned char* data, std::uint32_t length,
                                                      std::int32_t caseFlag, std::uint32_t start);
    static std::shared_ptr<ByteDataHolder> SumHex(const unsigned char* data, std::uint32_t length,
                                                  std::int32_t caseFlag);
    static std::shared_ptr<ByteDataHolder> SumHexFromSecondByte(const unsigned char* data, std::uint32_t length,
                                                                std::int32_t caseFlag);

    // Two's complement of the sum's low byte as two upper-case hexadecimal digits.
    static std::shared_ptr<ByteDataHolder> LrcAscii(std::uint32_t sum);
};

}  // namespace orvf
