#pragma once

#include <cstdint>
#include <memory>

namespace orvf {

class XmlDataChannelAddress;

// The fixed description of one RS-485 or LAN device that a channel polls.
// Stand-in: the least its callers need until the real class replaces it.
// It keeps the address only; no device definition is loaded, so no device
// names an emergency-stop mode.
class LoggingInfoDevice {
public:
    virtual ~LoggingInfoDevice();

    // The description of one address entry of the plant settings.
    static std::shared_ptr<LoggingInfoDevice> Create(const XmlDataChannelAddress& address);

    // The 485 address (1 to 31).
    std::int32_t GetAddress() const { return address_; }
    // 0 none; 1 or 2 when the device's definition names an emergency-stop
    // mode.
    std::int32_t GetEmergencyStopMode() const { return emergency_stop_mode_; }

private:
    LoggingInfoDevice(std::int32_t address, std::int32_t emergency_stop_mode);

    std::int32_t address_;
    std::int32_t emergency_stop_mode_;
};

}  // namespace orvf
