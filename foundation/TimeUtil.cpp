#include "foundation/TimeUtil.h"

#include "foundation/ProcessRunner.h"

namespace orvf {

bool TimeUtil::SetTimezone(const std::string& zone) {
    const ProcessResult result = ProcessRunner::GetShared()->Run({"timedatectl", "set-timezone", zone});
    return result.started && result.exit_status == 0;
}

}  // namespace orvf
