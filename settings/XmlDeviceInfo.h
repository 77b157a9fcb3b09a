#pragma once

#include <cstdint>
#include <string>

namespace orvf {

// One configured address of the plant: which device sits at which address of
// which channel. The settings manager hands these out; a reader may record a
// state of its own in its copy.
class XmlDeviceInfo {
public:
    XmlDeviceInfo(const std::string& device_name, std::int32_t channel_no, std::int32_t address_no,
                  const std::string& device_type);
    virtual ~XmlDeviceInfo();

    XmlDeviceInfo(const XmlDeviceInfo&) = default;
    XmlDeviceInfo& operator=(const XmlDeviceInfo&) = default;

    const std::string& GetDeviceName() const { return device_name_; }
    std::int32_t GetChannelNo() const { return channel_no_; }
    std::int32_t GetAddressNo() const { return address_no_; }
    const std::string& GetDeviceType() const { return device_type_; }
    // 0 at creation; its meaning belongs to the reader.
    std::int32_t GetState() const { return state_; }
    void SetState(std::int32_t state) { state_ = state; }

private:
    std::string device_name_;
    std::int32_t channel_no_;
    std::int32_t address_no_;
    std::string device_type_;
    std::int32_t state_ = 0;
};

}  // namespace orvf
