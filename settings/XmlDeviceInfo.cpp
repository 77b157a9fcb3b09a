/*
 * Copies the four constructor arguments into the object; the state is no argument and starts from
 * its member initializer.
 */
#include "settings/XmlDeviceInfo.h"

namespace orvf {

XmlDeviceInfo::XmlDeviceInfo(const std::string& device_name, std::int32_t channel_no, std::int32_t address_no,
                             const std::string& device_type)
    : device_name_(device_name), channel_no_(channel_no), address_no_(address_no), device_type_(device_type) {}

XmlDeviceInfo::~XmlDeviceInfo() = default;

}  // namespace orvf
