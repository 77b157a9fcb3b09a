#pragma once

#include <string>

namespace orvf {

// The system time zone, set through timedatectl.
class TimeUtil {
public:
    virtual ~TimeUtil() = default;

    // Runs "timedatectl set-timezone <zone>" with the zone as one untouched
    // argument; true when it exited with 0. Logs nothing.
    static bool SetTimezone(const std::string& zone);
    // Whether the text names a zone this box knows: letters, digits and
    // "_+-/" only, no "..", not starting with "-" or "/", and a zone file of
    // that name in the zone folder.
    static bool IsKnownTimezone(const std::string& zone);
};

}  // namespace orvf
