#pragma once

#include <cstdint>
#include <string>

namespace orvf {

// The serial number a device answered, with the result code of the read
// (0 read, 4 no judged reply, 7 time-out, 8 other reception error).
class RS485DeviceSerialResult {
public:
    // The text comes from the device and is cleaned here.
    RS485DeviceSerialResult(const std::string& serial, std::int32_t result_code);
    virtual ~RS485DeviceSerialResult();

    const std::string& GetSerial() const { return serial_; }
    std::int32_t GetResultCode() const { return result_code_; }

private:
    std::string serial_;
    std::int32_t result_code_;
};

}  // namespace orvf
