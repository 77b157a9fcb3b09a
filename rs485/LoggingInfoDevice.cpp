#include "rs485/LoggingInfoDevice.h"

#include "settings/XmlDataChannelAddress.h"

namespace orvf {

LoggingInfoDevice::LoggingInfoDevice(std::int32_t address, std::int32_t emergency_stop_mode)
    : address_(address), emergency_stop_mode_(emergency_stop_mode) {}

LoggingInfoDevice::~LoggingInfoDevice() = default;

std::shared_ptr<LoggingInfoDevice> LoggingInfoDevice::Create(const XmlDataChannelAddress& address) {
    return std::shared_ptr<LoggingInfoDevice>(new LoggingInfoDevice(address.GetNo(), 0));
}

}  // namespace orvf
