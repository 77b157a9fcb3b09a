#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "settings/XmlDataDeviceInfo.h"

namespace orvf {

class XmlNode;

// The RS-485 line parameters shared by every device kind polled over RS-485
// (PCS general block, weather sensor, alternate PCS settings of a meter, pulse
// meter). The device kinds derive from it and read these children next to
// their own.
class XmlDataRs485Parameters {
public:
    // The time-out later goes into a 16-bit field of the RS-485 side.
    static constexpr std::uint32_t kMaxTimeout = 65535;
    static constexpr std::uint32_t kMaxDelimiterBytes = 16;

    virtual ~XmlDataRs485Parameters();

    std::int32_t GetRs485Interface() const { return rs485_interface_; }
    std::int32_t GetCommunicationAddress() const { return communication_address_; }
    std::int32_t GetTimeout() const { return timeout_; }
    std::int32_t GetRs485Mode() const { return rs485_mode_; }
    std::int32_t GetExpressionNo() const { return expression_no_; }
    std::int32_t GetDelimiterType() const { return delimiter_type_; }
    std::int32_t GetDelimiterBytes() const { return delimiter_bytes_; }

    // Key of this device in the RS-485 device index.
    std::string GetDeviceInfoKey() const;
    // Index value: (time-out, delimiter type, delimiter bytes, 0, 0, 0).
    std::shared_ptr<const XmlDataDeviceInfo> MakeDeviceInfo() const;

protected:
    XmlDataRs485Parameters();

    // Takes the child when it is one of the seven line parameters; range
    // failures are logged under log_tag. False for any other child.
    bool ReadRs485Child(const XmlNode& child, const std::string& log_tag);

    // Power values are kept to three decimals: a text with more is replaced
    // by the rounded value printed with "%f", with a debug line naming
    // member_name. Empty texts and texts without a finite number stay.
    static std::string ApplyThreeDecimalRule(const std::string& text, const std::string& member_name,
                                             const std::string& log_tag);

    std::int32_t rs485_interface_ = 0;
    std::int32_t communication_address_ = 0;
    std::int32_t timeout_ = 0;
    std::int32_t rs485_mode_ = 0;
    std::int32_t expression_no_ = 0;
    std::int32_t delimiter_type_ = 0;
    std::int32_t delimiter_bytes_ = 0;
};

}  // namespace orvf
