#pragma once

#include <cstdint>
#include <string>

namespace orvf {

// RawData.log: hex dumps of the RS-485 exchanges, one line per query sent
// ([OUT]) and per response received ([IN]). The EnableRawDataLog setting
// chooses the directions: bit 0 [IN], bit 1 [OUT]. Before Init and after
// Close every call does nothing.
class RawDataLog {
public:
    virtual ~RawDataLog() = default;

    static void Init();
    static void Close();
    static void Flush();

    // "[" device id "] [IN] [" hex "]"; the device id is the two-digit
    // channel number followed by the two-digit device address.
    static void WriteIn(const std::string& device_id, const unsigned char* data, std::int32_t length);
    // The same with "[OUT]".
    static void WriteOut(const std::string& device_id, const unsigned char* data, std::int32_t length);
};

}  // namespace orvf
