/*
 * Keeps its own copies of the two texts given at construction and hands them out by reference,
 * valid while the object lives.
 */
#include "devicedef/SubDeviceInfo.h"

namespace orvf {

SubDeviceInfo::SubDeviceInfo(const std::string& device_no, const std::string& device_type)
    : device_no_(device_no), device_type_(device_type) {}

SubDeviceInfo::~SubDeviceInfo() = default;

const std::string& SubDeviceInfo::GetDeviceNo() const { return device_no_; }

const std::string& SubDeviceInfo::GetDeviceType() const { return device_type_; }

}  // namespace orvf
