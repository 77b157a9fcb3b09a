#pragma once

#include <chrono>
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
    // it was not started or did not end within its time-out.
    int exit_status = -1;
    // The program was still running at its time-out and was killed; the call
    // failed (exit_status -1, no output), whatever the program would have
    // answered.
    bool timed_out = false;
    // The status as waitpid gave it (exit code times 256 for a normal exit,
    // the signal number for a signal); -1 when it was not started or did not
    // end within its time-out. What the box's scripts and their callers have
    // always been told, so replies that report a status keep its meaning.
    int wait_status = -1;
    // Its standard output, when asked for. Empty after a time-out: what a
    // killed program printed may be cut anywhere.
    std::string output;
};

// Runs outside programs. Every program of the daemon goes through here, so
// that tests can put a recording fake in its place.
//
// The real runner starts the program directly (no shell ever, so no argument
// is ever interpreted), gives it /dev/null as standard input, the daemon's
// standard error, and either the daemon's standard output or a pipe; no other
// descriptor of the daemon reaches the child. The child starts with every
// signal at its default disposition and none blocked, whatever the daemon
// ignores (SIGPIPE) or blocks in its threads.
//
// Every program gets a time-out: the call never waits past it. A program
// still running then is ended: SIGTERM to its process group (each program
// gets a group of its own, so that what a script started goes too), SIGKILL
// to the group after a short grace, and it is reaped. That is the one line
// the runner logs, and it names only the program (argv[0]): arguments may
// hold a password and never reach a log line through here.
class ProcessRunner {
public:
    // For a caller that has no better idea of how long its program takes.
    static constexpr std::chrono::milliseconds kDefaultTimeout{std::chrono::seconds(60)};
    static constexpr std::size_t kDefaultMaxOutput = 65536;
    // Between SIGTERM and SIGKILL once a program's time is up.
    static constexpr std::chrono::milliseconds kKillGrace{std::chrono::seconds(2)};

    ProcessRunner() = default;
    ProcessRunner(const ProcessRunner&) = delete;
    ProcessRunner& operator=(const ProcessRunner&) = delete;
    virtual ~ProcessRunner();

    // argv[0] is the program: a path, or a bare name looked up in PATH.
    // Standard output is captured only when capture_output is set, at most
    // max_output bytes of it (the rest is read and dropped, so the program
    // never blocks on a full pipe). The call returns once the program has
    // ended, or at the latest after timeout (plus the kill grace); a time-out
    // of zero or less ends the program at once. An empty argv starts nothing.
    virtual ProcessResult Run(const std::vector<std::string>& argv, bool capture_output = false,
                              std::size_t max_output = kDefaultMaxOutput,
                              std::chrono::milliseconds timeout = kDefaultTimeout);

    // For the programs of the daemon's start-up (board tool, package list,
    // time zone, scripts): a start must not hang on one of them.
    static constexpr std::chrono::milliseconds kStartUpTimeout{std::chrono::seconds(5)};

    // The daemon is stopping: programs of the real runner that are running
    // end at once (as at a time-out: SIGTERM, SIGKILL after at most the
    // grace) and programs started later end at once too, until
    // ResumePrograms. Only sets a lock-free flag, so a signal handler may
    // call it.
    static void EndProgramsForStop();
    static void ResumePrograms();
    static bool AreProgramsEnding();

    // The runner in force: the real one unless a test replaced it.
    static ProcessRunner* GetInstance();
    // The same, kept alive for the caller even if a test replaces it meanwhile.
    static std::shared_ptr<ProcessRunner> GetShared();
    // Puts a runner in place of the real one; nullptr goes back to the real one.
    static void SetInstanceForTest(std::shared_ptr<ProcessRunner> runner);
};

}  // namespace orvf
