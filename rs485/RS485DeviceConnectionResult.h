#pragma once

#include <cstdint>

namespace orvf {

// Whether a device answered a connection check at all.
class RS485DeviceConnectionResult {
public:
    RS485DeviceConnectionResult(std::int32_t channel_number, std::int32_t address, bool connected);
    virtual ~RS485DeviceConnectionResult();

    std::int32_t GetChannelNumber() const { return channel_number_; }
    std::int32_t GetAddress() const { return address_; }
    bool IsConnected() const { return connected_; }

private:
    std::int32_t channel_number_;
    std::int32_t address_;
    bool connected_;
};

}  // namespace orvf
