/*
 * Builds the logging description of one ECHONET Lite device from its settings.
 * CreateFromXmlDatAddr copies an address entry and takes the channel number from its channel,
 * while CreateForVirtualPcs takes just the number and the ignore list from the entry and fills the
 * rest with fixed values. Both return a new object, or null when an argument is missing, and form
 * the physical id the same way.
 */
#include "echonet/EchonetLoggingInfoDevice.h"

#include <algorithm>
#include <limits>

#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "settings/XmlDataChannel.h"
#include "settings/XmlDataChannelAddress.h"

namespace orvf {

namespace {

const std::string kTag = "ENLgInfDev";
const std::string kVirtualPcsSettingFile = "PVMeter01.xml";
constexpr std::int32_t kEchonetChannelNo = 4;
// 300 seconds, already in milliseconds, so it does not pass through SecondsToMilliseconds.
constexpr std::int32_t kVirtualPcsWaitingTimeMs = 300000;

// Channel 4 and address 1 give "0401". The width is a minimum, so the split between the two stays
// clear only while both lie within 0 to 99.
std::string PhysicalId(std::int32_t channel_no, std::int32_t address_no) {
    return StringUtil::Format("%02d%02d", channel_no, address_no);
}

// The settings hold seconds; a count whose milliseconds do not fit takes the
// nearer limit instead of wrapping into a negative waiting time.
std::int32_t SecondsToMilliseconds(std::int32_t seconds) {
    // Multiplies in 64 bits so that the product cannot overflow before the clamp: 2147483 seconds
    // still fit, while 2147484 give 2147484000 and are cut to 2147483647.
    const std::int64_t ms = std::int64_t{seconds} * 1000;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(ms, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::shared_ptr<EchonetLoggingInfoDevice> EchonetLoggingInfoDevice::CreateFromXmlDatAddr(
    const std::shared_ptr<const XmlDataChannel>& channel, const std::shared_ptr<const XmlDataChannelAddress>& address) {
    if (!channel || !address) {
        LoggerLog::Debug(kTag, "CreateFromXmlDatAddr : There is no argument content");
        return nullptr;
    }
    auto device = std::make_shared<EchonetLoggingInfoDevice>();
    device->address_no_ = address->GetNo();
    const std::string device_id = StringUtil::Trim(address->GetDeviceId());
    // An id that is empty or only blanks after trimming gives device number 0.
    device->device_number_ = device_id.empty() ? 0 : StringUtil::ToInt(device_id);
    device->device_name_ = address->GetDeviceName();
    device->physical_id_ = PhysicalId(channel->GetNo(), address->GetNo());
    device->error_time_enabled_ = address->GetEnableErrorTime() != 0;
    device->error_waiting_time_ = SecondsToMilliseconds(address->GetErrorWaitingTime());
    device->unit_id_ = address->GetUnitId();
    device->device_type_ = address->GetType();
    device->manufacturer_ = address->GetManufacturer();
    device->device_model_ = address->GetModel();
    device->device_setting_file_ = address->GetDeviceSettingFile();
    device->ignored_epcs_ = address->GetIgnoreMeasurementList();
    device->identification_number_ = address->GetIdentificationNumber();
    return device;
}

// Needs no channel: the physical id uses the fixed channel 4, so address 2 gives "0402". Device
// number and name come from the address number, not from the entry's own id and name, and
// identification_number_ is left as constructed.
std::shared_ptr<EchonetLoggingInfoDevice> EchonetLoggingInfoDevice::CreateForVirtualPcs(
    const std::shared_ptr<const XmlDataChannelAddress>& address) {
    if (!address) return nullptr;
    auto device = std::make_shared<EchonetLoggingInfoDevice>();
    device->address_no_ = address->GetNo();
    device->device_number_ = address->GetNo();
    device->device_name_ = kXmlEchonetListUniversalMeter + std::to_string(address->GetNo());
    device->physical_id_ = PhysicalId(kEchonetChannelNo, address->GetNo());
    device->error_time_enabled_ = true;
    device->error_waiting_time_ = kVirtualPcsWaitingTimeMs;
    device->unit_id_ = 0;
    device->device_type_ = kXmlEchonetListUniversalMeter;
    device->manufacturer_ = kOwnManufacturerCode;
    device->device_model_ = kEchonetAutoModel;
    // Never loaded: the virtual PCS's model needs no definition.
    device->device_setting_file_ = kVirtualPcsSettingFile;
    device->ignored_epcs_ = address->GetIgnoreMeasurementList();
    return device;
}

}  // namespace orvf
