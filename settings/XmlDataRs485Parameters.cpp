/*
 * Holds the line parameters that several device kinds share and turns them into a key and a value
 * for the device index. A derived class offers each child element to ReadRs485Child and handles
 * those that return false itself. The key and the value are made from the fields as they stand, so
 * they are meaningful only after the children have been read.
 */
#include "settings/XmlDataRs485Parameters.h"

#include <cmath>
#include <cstdio>

#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"

namespace orvf {

XmlDataRs485Parameters::XmlDataRs485Parameters() = default;

XmlDataRs485Parameters::~XmlDataRs485Parameters() = default;

// Only interface and address enter the key, so two devices with the same pair collide in the
// index.
std::string XmlDataRs485Parameters::GetDeviceInfoKey() const {
    return XmlDataDeviceInfo::MakeKey(rs485_interface_, communication_address_);
}

std::shared_ptr<const XmlDataDeviceInfo> XmlDataRs485Parameters::MakeDeviceInfo() const {
    // The index keeps the RS-485 side's field widths; the delimiter type is
    // a small code there.
    return std::make_shared<const XmlDataDeviceInfo>(timeout_, static_cast<std::int16_t>(delimiter_type_),
                                                     static_cast<std::int16_t>(delimiter_bytes_), 0, 0, 0);
}

bool XmlDataRs485Parameters::ReadRs485Child(const XmlNode& child, const std::string& log_tag) {
    const std::string& name = child.name_;
    if (name == kXmlPcsRs485Interface) {
        rs485_interface_ = StringUtil::ToInt(child.value_);
    } else if (name == kXmlPcsCommunicationAddress) {
        communication_address_ = StringUtil::ToInt(child.value_);
    } else if (name == kXmlPcsTimeout) {
        timeout_ = StringUtil::ToInt(child.value_);
        // Compared as unsigned so that negative values fail too.
        if (static_cast<std::uint32_t>(timeout_) > kMaxTimeout) {
            LoggerLog::Debug(log_tag, "timeout_ value is out of range.");
            timeout_ = 0;
        }
    } else if (name == kXmlPcsRs485Mode) {
        rs485_mode_ = StringUtil::ToInt(child.value_);
    } else if (name == kXmlPcsExpressionNo) {
        expression_no_ = StringUtil::ToInt(child.value_);
    } else if (name == kXmlPcsDelimiterType) {
        delimiter_type_ = StringUtil::ToInt(child.value_);
    } else if (name == kXmlPcsDelimiterBytes) {
        delimiter_bytes_ = StringUtil::ToInt(child.value_);
        // The same unsigned comparison as for the time-out: 16 is kept, while 17 and -1 become 0.
        if (static_cast<std::uint32_t>(delimiter_bytes_) > kMaxDelimiterBytes) {
            LoggerLog::Debug(log_tag, "delimiter_bytes_ value is out of range.");
            delimiter_bytes_ = 0;
        }
    } else {
        return false;
    }
    return true;
}

std::string XmlDataRs485Parameters::ApplyThreeDecimalRule(const std::string& text, const std::string& member_name,
                                                          const std::string& log_tag) {
    if (text.empty()) return text;
    const double value = StringUtil::ToDouble(text);
    // NaN and infinity cannot be rounded to decimals, so their text is returned as it came.
    if (!std::isfinite(value)) return text;
    // std::round rounds halves away from zero.
    const double rounded = std::round(value * 1000.0) / 1000.0;
    // An unchanged value keeps its own spelling, so 5.50 stays 5.50. The finite test covers a huge
    // value that overflows when multiplied by 1000.
    if (!std::isfinite(rounded) || rounded == value) return text;
    LoggerLog::Debug(log_tag, "The number of significant digits in " + member_name + " is 3");
    // This call only measures: 1.23456 rounds to 1.235, which prints as 1.235000, 8 characters.
    const int length = std::snprintf(nullptr, 0, "%f", rounded);
    if (length <= 0) return text;
    // The extra byte holds the terminating null that snprintf writes; the resize below removes it
    // from the string.
    std::string result(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(&result[0], result.size(), "%f", rounded);
    result.resize(static_cast<std::size_t>(length));
    return result;
}

}  // namespace orvf
