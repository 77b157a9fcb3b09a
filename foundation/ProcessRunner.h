#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace orvf {

// What became of one outside program.
struct ProcessResult {
    // The program could be started at all.
    bool started = false;
    // Its exit code; 128 + the signal number when a signal ended it; -1 when
    // it was not started.
    int exit_status = -1;
    // Its standard output, when asked for.
    std::string output;
};

// Runs outside programs. Every program of the daemon goes through here, so
// that tests can put a recording fake in its place.
//
// The real runner starts the program directly (no shell ever, so no argument
// is ever interpreted), gives it /dev/null as standard input, the daemon's
// standard error, and either the daemon's standard output or a pipe; no other
// descriptor of the daemon reaches the child. It then blocks until the program
// ends, however long that takes. It logs nothing, so that no argument (a
// password, for instance) can ever reach a log line through it.
class ProcessRunner {
public:
    ProcessRunner() = default;
    ProcessRunner(const ProcessRunner&) = delete;
    ProcessRunner& operator=(const ProcessRunner&) = delete;
    virtual ~ProcessRunner();

    // argv[0] is the program: a path, or a bare name looked up in PATH.
    // Standard output is captured only when capture_output is set, at most
    // max_output bytes of it (the rest is read and dropped, so the program
    // never blocks on a full pipe). An empty argv starts nothing.
    virtual ProcessResult Run(const std::vector<std::string>& argv, bool capture_output = false,
                              std::size_t max_output = 65536);

    // The runner in force: the real one unless a test replaced it.
    static ProcessRunner* GetInstance();
    // The same, kept alive for the caller even if a test replaces it meanwhile.
    static std::shared_ptr<ProcessRunner> GetShared();
    // Puts a runner in place of the real one; nullptr goes back to the real one.
    static void SetInstanceForTest(std::shared_ptr<ProcessRunner> runner);
};

}  // namespace orvf
