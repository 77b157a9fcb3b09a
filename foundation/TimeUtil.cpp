/*
 * Changes the system time zone through an external command and checks zone names against the
 * installed zone files. The two operations do not call each other, and neither keeps state.
 */
#include "foundation/TimeUtil.h"

#include <sys/stat.h>

#include "foundation/FileUtil.h"
#include "foundation/ProcessRunner.h"

namespace orvf {

bool TimeUtil::SetTimezone(const std::string& zone) {
    // timedatectl asks systemd over D-Bus; a bus that does not answer must
    // not hold up the start.
    const ProcessResult result = ProcessRunner::GetShared()->Run(
        {"timedatectl", "set-timezone", zone}, false, ProcessRunner::kDefaultMaxOutput, ProcessRunner::kStartUpTimeout);
    // A command that never started counts as a failure, whatever its exit status says.
    return result.started && result.exit_status == 0;
}

bool TimeUtil::IsKnownTimezone(const std::string& zone) {
    // A leading "-" would read as an option to a command, and ".." could lead the path below out
    // of the zone folder.
    if (zone.empty() || zone[0] == '-' || zone[0] == '/' || zone.find("..") != std::string::npos) return false;
    for (const char c : zone) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                             c == '+' || c == '-' || c == '/';
        if (!allowed) return false;
    }
    struct stat st {};
    const std::string path = FileUtil::Rooted("/usr/share/zoneinfo/" + zone);
    // Only a regular file counts, so a region folder such as "Asia" is no zone while "Asia/Tokyo"
    // can be.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace orvf
