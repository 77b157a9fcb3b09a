#pragma once

#include <string>

namespace orvf {

// Facts about the board itself.
class DeviceUtility {
public:
    virtual ~DeviceUtility() = default;

    // The board serial number, as the last output line of the board tool
    // /usr/local/bin/substratecode-generator gives it (trimmed); "" when the
    // tool cannot be run or prints nothing. The tool's output is echoed to
    // standard output.
    static std::string GetBoardSerial();
};

}  // namespace orvf
