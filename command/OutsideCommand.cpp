/*
 * Runs an argument vector through the shared process runner and folds a failed start and a
 * time-out into -1.
 */
#include "command/OutsideCommand.h"

#include "foundation/ProcessRunner.h"

namespace orvf {

int OutsideCommand::Run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    const ProcessResult result =
        ProcessRunner::GetShared()->Run(argv, false, ProcessRunner::kDefaultMaxOutput, timeout);
    if (!result.started || result.timed_out) return -1;
    return result.wait_status;
}

}  // namespace orvf
