/*
 * Holds one device's line parameters as fixed values and builds the text key they are indexed by.
 */
#include "settings/XmlDataDeviceInfo.h"

#include <cstdio>

namespace orvf {

XmlDataDeviceInfo::XmlDataDeviceInfo(std::int32_t timeout, std::int16_t delimiter_type, std::int16_t delimiter_bytes,
                                     std::int32_t reserved1, std::int32_t reserved2, std::int32_t reserved3)
    : timeout_(timeout),
      delimiter_type_(delimiter_type),
      delimiter_bytes_(delimiter_bytes),
      reserved1_(reserved1),
      reserved2_(reserved2),
      reserved3_(reserved3) {}

XmlDataDeviceInfo::~XmlDataDeviceInfo() = default;

std::string XmlDataDeviceInfo::MakeKey(std::int32_t rs485_interface, std::int32_t communication_address) {
    // Two 11-character numbers at most, plus the terminator.
    char buffer[32];
    // Two digits is a minimum width, not a limit: interface 1 with address 100 gives "01100", five
    // characters, so keys have no fixed length.
    std::snprintf(buffer, sizeof(buffer), "%02d%02d", static_cast<int>(rs485_interface),
                  static_cast<int>(communication_address));
    return buffer;
}

}  // namespace orvf
