/*
 * Turns a settings entry, or the texts of a one-shot command, into the description of one polled
 * device. Create loads the device definition first and gives up without one, or when it has no
 * logging list; it then copies the address entry, adds the time-out and delimiter values stored
 * under the device key, and sets a host address and port for the two LAN baud codes.
 * CreateForCommand receives its definition from the caller and translates the textual default
 * parameters into numeric codes. Both return a shared pointer that is null when no device is
 * built, and nothing here changes a device once it is returned.
 */
#include "rs485/LoggingInfoDevice.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "devicedef/DefaultParams.h"
#include "devicedef/DeviceOperation.h"
#include "devicedef/DeviceOperationFactory.h"
#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "message/OperationController.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/XmlDataChannel.h"
#include "settings/XmlDataChannelAddress.h"
#include "settings/XmlDataDeviceInfo.h"

namespace orvf {

namespace {

const std::string kTag = "LgInfDev";
const std::string kTypePcs = "PCS";
const std::string kSelfConsumptionEnabled = "selfConsumptionControlEnabled";
constexpr std::int32_t kMinAddress = 1;
constexpr std::int32_t kMaxAddress = 31;
constexpr std::int32_t kMinDataBits = 5;
constexpr std::int32_t kMaxDataBits = 8;

// Settings and definitions bound few of their numbers: a value the member
// cannot hold takes the nearer limit instead of wrapping into another
// meaning.
template <class T>
T Narrow(std::int64_t value) {
    // The clamp works in 64 bits before the cast: 70000 becomes 65535 for std::uint16_t, where a
    // plain cast would give 4464, and -1 becomes 0.
    return static_cast<T>(
        std::clamp<std::int64_t>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

std::int32_t SecondsToMilliseconds(std::int32_t seconds) {
    // Multiplying in 64 bits keeps the product from overflowing before it is limited: 30 gives
    // 30000, -5 gives 0 and 3000000 gives 2147483647.
    return Narrow<std::int32_t>(std::max<std::int64_t>(0, std::int64_t{seconds} * 1000));
}

std::int32_t TextToInt(const std::string& text) { return StringUtil::ToInt(StringUtil::Trim(text)); }

// "8" gives 3; a text that reads as 0 (an empty one too) or a count no port
// can be set to gives 0.
std::int16_t DataBitsCode(const std::string& text) {
    const std::int32_t bits = TextToInt(text);
    // 0 is also the code of 5 data bits, so the result does not tell an unusable text from "5".
    if (bits < kMinDataBits || bits > kMaxDataBits) return 0;
    return static_cast<std::int16_t>(bits - kMinDataBits);
}

// Compares texts instead of parsing a number, since 1.5 has no integer form. Whatever is neither
// "1.5" nor "2" counts as one stop bit, an empty text included.
std::int16_t StopBitsCode(const std::string& text) {
    const std::string trimmed = StringUtil::Trim(text);
    if (trimmed == "1.5") return 1;
    if (trimmed == "2") return 2;
    return 0;
}

// The match is case-sensitive after the trim: "Even" gives kParityEven, but "even" and an empty
// text both give kParityNone.
std::int16_t ParityCode(const std::string& text) {
    const std::string trimmed = StringUtil::Trim(text);
    if (trimmed == "Even") return LoggingInfoDevice::kParityEven;
    if (trimmed == "Odd") return LoggingInfoDevice::kParityOdd;
    return LoggingInfoDevice::kParityNone;
}

// These words are matched in lower case, unlike the parity words; an unknown or empty text selects
// no emergency stop.
std::int32_t EmergencyStopMode(const std::string& text) {
    const std::string trimmed = StringUtil::Trim(text);
    if (trimmed == "cpu") return LoggingInfoDevice::kEmergencyStopCpu;
    if (trimmed == "contact") return LoggingInfoDevice::kEmergencyStopContact;
    return LoggingInfoDevice::kEmergencyStopNone;
}

// Only the file name is escaped, because it is free text from the settings; the key is made by
// MakeKey from two numbers.
void LogRefused(const std::string& reason, const std::string& key, const std::string& file_name) {
    LoggerLog::Error(kTag, reason + ", device not polled. key:[" + key + "] file:[" + LogSafeText::Escape(file_name) +
                               "]");
}

}  // namespace

LoggingInfoDevice::LoggingInfoDevice() = default;

LoggingInfoDevice::~LoggingInfoDevice() = default;

std::shared_ptr<LoggingInfoDevice> LoggingInfoDevice::Create(const XmlDataChannel& channel,
                                                             const XmlDataChannelAddress& address) {
    // Tested before a definition is loaded: a disabled entry is simply left out and gets no Error
    // line, unlike a refused device.
    if (address.GetComEnabled() == 0) return nullptr;
    const std::string key = XmlDataDeviceInfo::MakeKey(channel.GetNo(), address.GetNo());
    // The settings keep only plain names (the factory's rule, which it
    // applies again below); an empty one names no file at all, and must not
    // become the hidden file ".xml".
    const std::string& file_name = address.GetDeviceSettingFile();
    std::shared_ptr<DeviceOperation> definition;
    if (!file_name.empty()) {
        definition = DeviceOperationFactory::GetInstance()->CreateDevOpeFromFile(key, file_name, true);
    }
    if (!definition) {
        LogRefused("Device definition not loaded", key, file_name);
        return nullptr;
    }
    // Without a logging list the device would have nothing to poll, and its
    // controller nothing to start from.
    if (!definition->CreateLoggingOperationController()) {
        LogRefused("Device definition has no logging list", key, file_name);
        return nullptr;
    }

    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<LoggingInfoDevice> device(new LoggingInfoDevice());
    // The move leaves definition null, so every check on it has to stay above this line.
    device->device_operation_ = std::move(definition);
    device->channel_number_ = channel.GetNo();
    device->device_number_ = StringUtil::ToIntWithBase(StringUtil::Trim(address.GetDeviceId()), nullptr, 10);
    device->address_ = address.GetNo();
    device->modbus_address_ = address.GetModbusAddress();
    device->error_waiting_time_ = SecondsToMilliseconds(address.GetErrorWaitingTime());
    device->device_name_ = address.GetDeviceName();
    device->device_key_ = key;
    // These settings are taken over as codes, without the translation from text that
    // CreateForCommand needs. Narrow guards the 16-bit range only; it does not check that a code
    // is a known one.
    device->data_bits_ = Narrow<std::int16_t>(address.GetDatabit());
    device->stop_bits_ = Narrow<std::int16_t>(address.GetStopbit());
    device->parity_ = Narrow<std::int16_t>(address.GetParity());
    device->com_interval_ = address.GetComInterval();
    device->com_interval_unit_ = address.GetComIntervalUnit();
    device->unit_id_ = address.GetUnitId();

    if (address.GetType() == kTypePcs) {
        device->self_consumption_pcs_ = address.GetSelfConsumptionControlEnabled() != 0;
        LoggerLog::Verbose(kTag, kSelfConsumptionEnabled + " pcs:" + (device->self_consumption_pcs_ ? "1" : "0"));
    } else {
        // This assignment is needed: the member starts out true, so without it an entry of another
        // type would count as a self-consumption PCS.
        device->self_consumption_pcs_ = false;
        LoggerLog::Verbose(kTag, kSelfConsumptionEnabled + " not pcs:0");
    }
    device->com_enabled_ = true;

    // Without an entry under this key the time-out and both delimiter values stay 0, and the
    // device is built all the same.
    if (const std::shared_ptr<const XmlDataDeviceInfo> info =
            SystemSettingXmlManager::GetInstance()->GetXmlDataDeviceInfo(key)) {
        device->timeout_ = Narrow<std::uint16_t>(info->GetTimeout());
        device->delimiter_type_ = Narrow<std::uint8_t>(info->GetDelimiterType());
        device->delimiter_bytes_ = Narrow<std::uint8_t>(info->GetDelimiterBytes());
    }

    // The baud code doubles as the channel kind: 255 selects port 502 and 254 selects port 16001.
    // With any other code the port stays 0 and the host address empty, which marks a serial
    // device.
    if (channel.GetBaudRate() == kBaudCodeModbusTcp || channel.GetBaudRate() == kBaudCodeLanAlternate) {
        device->port_ = channel.GetBaudRate() == kBaudCodeModbusTcp ? kPortModbusTcp : kPortLanAlternate;
        // No dot is put between the two parts, so the subnet text has to bring its own trailing
        // one.
        device->ip_address_ =
            channel.GetIpAddressSubnetAddress() + std::to_string(address.GetIpAddressHostAddress());
    }

    device->measurement_time_check_ = address.GetEnableMeasurementTime() != 0;
    device->error_time_check_ = address.GetEnableErrorTime() != 0;
    device->ignored_addresses_ = address.GetIgnoreMeasurementList();

    LoggerLog::Verbose(kTag, "Load [" + key + "] [" + LogSafeText::Escape(file_name) + "] [" +
                                 LogSafeText::Escape(device->device_name_) + "]");
    return device;
}

std::shared_ptr<LoggingInfoDevice> LoggingInfoDevice::CreatePcsOnly(const XmlDataChannel& channel,
                                                                    const XmlDataChannelAddress& address) {
    // Tested first, so that an entry of another type neither loads a definition nor logs a
    // refusal.
    if (address.GetType() != kTypePcs) return nullptr;
    return Create(channel, address);
}

std::shared_ptr<LoggingInfoDevice> LoggingInfoDevice::CreateForCommand(
    const std::string& channel_number, const std::string& address, const std::string& modbus_address,
    std::shared_ptr<DeviceOperation> device_operation) {
    if (!device_operation) return nullptr;
    const std::int32_t channel = TextToInt(channel_number);
    // An empty text reads as 0 and is therefore turned away by the range check below.
    const std::int32_t rs485_address = TextToInt(address);
    const std::string key = XmlDataDeviceInfo::MakeKey(channel, rs485_address);
    // The address picks the device's entry and slots in the daemon's
    // buffers; outside 1 to 31 there are none.
    if (rs485_address < kMinAddress || rs485_address > kMaxAddress) {
        LoggerLog::Error(kTag, "Command device address out of range. key:[" + key + "] address:[" +
                                   LogSafeText::Escape(address) + "]");
        return nullptr;
    }

    std::shared_ptr<LoggingInfoDevice> device(new LoggingInfoDevice());
    device->address_ = rs485_address;
    device->modbus_address_ = TextToInt(modbus_address);
    device->channel_number_ = channel;
    device->error_waiting_time_ = kCommandErrorWaitingTime;
    device->device_key_ = key;
    device->timeout_ = kCommandTimeout;
    // A definition without DefaultParams is read as one whose texts are all
    // empty.
    const DefaultParams no_params;
    const DefaultParams* given = device_operation->GetDefaultParams();
    // Binds without a copy; both candidates outlive the reference, since no_params is a local of
    // this function and the definition stays held by a shared pointer.
    const DefaultParams& params = given != nullptr ? *given : no_params;
    // Texts of "8", "2" and "Even" give the codes 3, 2 and 0. With all texts empty the codes are
    // 0, 0 and kParityNone, so parity is the one that does not fall back to 0.
    device->data_bits_ = DataBitsCode(params.data_bits_);
    device->stop_bits_ = StopBitsCode(params.stop_bits_);
    device->parity_ = ParityCode(params.parity_);
    device->delimiter_type_ = Narrow<std::uint8_t>(TextToInt(params.delimiter_type_));
    device->delimiter_bytes_ = Narrow<std::uint8_t>(TextToInt(params.byte_after_delimiter_));
    device->com_interval_ = TextToInt(params.com_interval_);
    device->com_interval_unit_ = TextToInt(params.grain_);
    device->emergency_stop_mode_ = EmergencyStopMode(params.emergency_stop_mode_);
    // The definition's own lines name the device they decode for: a handle
    // of this key on the same model.
    device->device_operation_ = device_operation->GetDeviceKey() == key ? std::move(device_operation)
                                                                        : device_operation->WithDeviceKey(key);
    return device;
}

// CreateForCommand leaves the set empty, so nothing is ignored for its devices.
bool LoggingInfoDevice::IsIgnoredMeasurement(std::int32_t address) const {
    return ignored_addresses_.count(address) != 0;
}

}  // namespace orvf
