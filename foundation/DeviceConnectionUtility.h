#pragma once

#include <cstdint>
#include <string>

namespace orvf {

// Reading of the status word that the communication daemon reports for each
// RS-485 transaction. Bits 0 and 1 carry no error.
class DeviceConnectionUtility {
public:
    virtual ~DeviceConnectionUtility() = default;

    static constexpr std::int32_t kStatusTimeout = 0x04;
    static constexpr std::int32_t kStatusParityError = 0x08;
    static constexpr std::int32_t kStatusFramingError = 0x10;
    static constexpr std::int32_t kStatusLengthError = 0x20;
    static constexpr std::int32_t kStatusCrcError = 0x40;
    // The bits that name an error; GetErrorName looks at these only.
    static constexpr std::int32_t kStatusErrorMask = 0xFC;

    static bool IsTimeout(std::int32_t status);
    static bool IsParityError(std::int32_t status);
    static bool IsFramingError(std::int32_t status);

    // "TimeOut", "ParityError", "FramingError", "LengthError" or "CRCError"
    // when exactly that error bit is set among the masked bits, else "Unknown"
    // (no error bit or several). These are the communication error codes of
    // the status log.
    static std::string GetErrorName(std::int32_t status);
};

}  // namespace orvf
