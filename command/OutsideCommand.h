#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace orvf {

// The commands' outside programs, run through the one process runner as
// argument vectors (never a shell), each with its time-out.
class OutsideCommand {
public:
    OutsideCommand() = delete;

    // The program's raw wait status: 0 for success, the exit code times 256
    // for a normal exit, the signal number for a signal; -1 when it could not
    // be started or was killed at its time-out.
    static int Run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);
};

}  // namespace orvf
