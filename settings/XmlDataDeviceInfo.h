#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace orvf {

// Line parameters of one RS-485 device, looked up by the RS-485 device set-up
// under the key made of the interface (channel) number and the device address.
class XmlDataDeviceInfo {
public:
    // Key text -> parameters of the device configured under that key.
    using Index = std::unordered_map<std::string, std::shared_ptr<const XmlDataDeviceInfo>>;

    XmlDataDeviceInfo(std::int32_t timeout, std::int16_t delimiter_type, std::int16_t delimiter_bytes,
                      std::int32_t reserved1 = 0, std::int32_t reserved2 = 0, std::int32_t reserved3 = 0);
    virtual ~XmlDataDeviceInfo();

    // "%02d%02d" of interface and address: interface 1, address 5 gives "0105".
    static std::string MakeKey(std::int32_t rs485_interface, std::int32_t communication_address);

    std::int32_t GetTimeout() const { return timeout_; }
    std::int16_t GetDelimiterType() const { return delimiter_type_; }
    std::int16_t GetDelimiterBytes() const { return delimiter_bytes_; }
    // Copied along by the RS-485 device set-up; the settings always leave them 0.
    std::int32_t GetReserved1() const { return reserved1_; }
    std::int32_t GetReserved2() const { return reserved2_; }
    std::int32_t GetReserved3() const { return reserved3_; }

private:
    std::int32_t timeout_;
    std::int16_t delimiter_type_;
    std::int16_t delimiter_bytes_;
    std::int32_t reserved1_;
    std::int32_t reserved2_;
    std::int32_t reserved3_;
};

}  // namespace orvf
