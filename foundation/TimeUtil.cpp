#include "foundation/TimeUtil.h"

#include "foundation/ProcessRunner.h"

namespace orvf {

bool TimeUtil::SetTimezone(const std::string& zone) {
    // timedatectl asks systemd over D-Bus; a bus that does not answer must
    // not hold up the start.
    const ProcessResult result = ProcessRunner::GetShared()->Run(
        {"timedatectl", "set-timezone", zone}, false, ProcessRunner::kDefaultMaxOutput, ProcessRunner::kStartUpTimeout);
    return result.started && result.exit_status == 0;
}

}  // namespace orvf
