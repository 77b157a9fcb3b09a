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
    // standard output. The tool runs once for the runner in force (once per
    // start of the daemon): later calls answer what it answered then, a
    // failure included; the serial of a board does not change while it runs.
    static std::string GetBoardSerial();
    // Tests only: the next call runs the tool again.
    static void ForgetBoardSerialForTest();
};

}  // namespace orvf
