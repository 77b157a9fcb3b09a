#include "foundation/TimeUtil.h"

#include "foundation/ProcessRunner.h"

namespace orvf {

bool TimeUtil::SetTimezone(const std::string& zone) {
    // timedatectl asks systemd over D-Bus, which may first have to start its service.
    const ProcessResult result = ProcessRunner::GetShared()->Run(
        {"timedatectl", "set-timezone", zone}, false, ProcessRunner::kDefaultMaxOutput, std::chrono::seconds(10));
    return result.started && result.exit_status == 0;
}

}  // namespace orvf
