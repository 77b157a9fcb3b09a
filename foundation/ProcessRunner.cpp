#include "foundation/ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "foundation/LoggerLog.h"

extern char** environ;

namespace orvf {

namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string kTag = "ProcRun";
// Without a pidfd the end of a child is looked for at growing intervals up
// to this one.
constexpr milliseconds kLongestLook{50};
// Set by a stop (from a signal handler too): every wait ends at once.
std::atomic<bool> g_programs_ending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set by signal handlers");
// Keeps the deadline within the clock's range.
constexpr milliseconds kLongestTimeout{std::chrono::hours(24 * 365)};
// Bytes read from the pipe in one go before the deadline is looked at again.
constexpr std::size_t kReadBurst = 64 * 1024;

std::mutex& InstanceMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<ProcessRunner>& RealRunner() {
    static std::shared_ptr<ProcessRunner> runner = std::make_shared<ProcessRunner>();
    return runner;
}
std::shared_ptr<ProcessRunner>& TestRunner() {
    static std::shared_ptr<ProcessRunner> runner;
    return runner;
}

void CloseQuietly(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A descriptor that becomes readable when the child ends, so that the wait
// for it needs no polling; -1 where the kernel has none.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    return fd < 0 ? -1 : static_cast<int>(fd);
#else
    (void)pid;
    return -1;
#endif
}

// Reads what the (non-blocking) pipe holds now, keeping at most max_output
// bytes in all. Answers false once the pipe has reached its end.
bool ReadAvailable(int fd, std::size_t max_output, std::string& output) {
    char buffer[4096];
    std::size_t read_now = 0;
    while (read_now < kReadBurst) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (count <= 0) return false;
        read_now += static_cast<std::size_t>(count);
        const std::size_t room = max_output > output.size() ? max_output - output.size() : 0;
        output.append(buffer, std::min(room, static_cast<std::size_t>(count)));
    }
    return true;
}

int ExitStatusOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Whether the child has ended. With reap, its raw wait status is collected
// (and wait_status set); without, it stays a zombie, which keeps its process
// and group ids from being reused.
bool HasEnded(pid_t pid, bool reap, int& wait_status) {
    if (reap) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            wait_status = status;
            return true;
        }
        if (done == 0 || errno == EINTR) return false;
        wait_status = -1;  // someone else took it: nothing left to wait for
        return true;
    }
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid;
    return errno != EINTR;
}

// Waits until the child has ended or the deadline has passed, reading the
// pipe meanwhile while it is open (and closing it at its end). Once the child
// has ended, what the pipe holds is read and the rest (of a grandchild that
// kept it open, say) not waited for. Answers whether the child ended.
bool AwaitEnd(pid_t pid, int pid_fd, int& pipe_fd, std::size_t max_output, std::string& output,
              SteadyClock::time_point deadline, bool reap, int& wait_status, bool stoppable = false) {
    milliseconds look{1};
    for (;;) {
        if (HasEnded(pid, reap, wait_status)) {
            if (pipe_fd >= 0) ReadAvailable(pipe_fd, max_output, output);
            return true;
        }
        const SteadyClock::time_point now = SteadyClock::now();
        if (now >= deadline) return false;
        if (stoppable && g_programs_ending.load()) return false;
        milliseconds wait = std::chrono::ceil<milliseconds>(deadline - now);
        // A stop cannot wake the poll: it is looked for between short waits.
        if (stoppable) wait = std::min(wait, kLongestLook);
        if (pid_fd < 0) {
            wait = std::min(wait, look);
            look = std::min(look * 2, kLongestLook);
        }
        pollfd fds[2];
        nfds_t count = 0;
        if (pipe_fd >= 0) fds[count++] = pollfd{pipe_fd, POLLIN, 0};
        if (pid_fd >= 0) fds[count++] = pollfd{pid_fd, POLLIN, 0};
        if (::poll(fds, count, static_cast<int>(wait.count())) > 0 && pipe_fd >= 0 && fds[0].revents != 0) {
            if (!ReadAvailable(pipe_fd, max_output, output)) CloseQuietly(pipe_fd);
        }
    }
}

// The child's process group first: a script's own children go with it. A
// child that left the group is still reached itself.
void Signal(pid_t pid, int signal_number) {
    if (::kill(-pid, signal_number) != 0) ::kill(pid, signal_number);
}

// Ends a child whose time is up and reaps it.
void EndByForce(pid_t pid, int pid_fd) {
    Signal(pid, SIGTERM);
    int pipe_fd = -1;
    std::string unused_output;
    int unused_status = -1;
    AwaitEnd(pid, pid_fd, pipe_fd, 0, unused_output, SteadyClock::now() + ProcessRunner::kKillGrace, false,
             unused_status);
    // Whether or not the child ended on SIGTERM, whatever is left of its group
    // (a grandchild that ignores SIGTERM) goes now. The child is not reaped
    // yet, so its group id cannot belong to anybody else.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

ProcessRunner::~ProcessRunner() = default;

ProcessResult ProcessRunner::Run(const std::vector<std::string>& argv, bool capture_output, std::size_t max_output,
                                 milliseconds timeout) {
    ProcessResult result;
    if (argv.empty() || argv[0].empty()) return result;
    const SteadyClock::time_point deadline =
        SteadyClock::now() + std::clamp(timeout, milliseconds::zero(), kLongestTimeout);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    int pipe_fds[2] = {-1, -1};
    if (capture_output) {
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
        // Only our end: the child's standard output stays blocking.
        ::fcntl(pipe_fds[0], F_SETFL, ::fcntl(pipe_fds[0], F_GETFL) | O_NONBLOCK);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (capture_output) posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    // Nothing of the daemon (sockets, databases, log files) reaches the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    // The child starts with no blocked signal and default dispositions, whatever
    // the calling thread blocks (the daemon's own real-time signal) or the
    // daemon ignores (SIGPIPE): a program that writes to a closed pipe must end
    // as it expects to, and SIGTERM must reach it. It leads a process group of
    // its own, so that a time-out can end everything it started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid = -1;
    const bool has_path = argv[0].find('/') != std::string::npos;
    const int error = has_path ? ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ)
                               : ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    CloseQuietly(pipe_fds[1]);
    if (error != 0) {
        CloseQuietly(pipe_fds[0]);
        return result;
    }

    result.started = true;
    int pid_fd = OpenPidFd(pid);
    int wait_status = -1;
    if (AwaitEnd(pid, pid_fd, pipe_fds[0], max_output, result.output, deadline, true, wait_status, true)) {
        result.wait_status = wait_status;
        result.exit_status = wait_status == -1 ? -1 : ExitStatusOf(wait_status);
    } else {
        // A child blocked on a full pipe ends on SIGPIPE.
        CloseQuietly(pipe_fds[0]);
        EndByForce(pid, pid_fd);
        result.timed_out = true;
        result.output.clear();
        // The program only: its arguments may hold a password.
        if (g_programs_ending.load()) {
            LoggerLog::Warning(kTag, "Program [" + argv[0] + "] was killed: the daemon is stopping.");
        } else {
            LoggerLog::Warning(kTag, "Program [" + argv[0] + "] did not end within " +
                                         std::to_string(timeout.count()) + " ms and was killed.");
        }
    }
    CloseQuietly(pipe_fds[0]);
    CloseQuietly(pid_fd);
    return result;
}

void ProcessRunner::EndProgramsForStop() { g_programs_ending.store(true); }

void ProcessRunner::ResumePrograms() { g_programs_ending.store(false); }

bool ProcessRunner::AreProgramsEnding() { return g_programs_ending.load(); }

ProcessRunner* ProcessRunner::GetInstance() { return GetShared().get(); }

std::shared_ptr<ProcessRunner> ProcessRunner::GetShared() {
    std::lock_guard<std::mutex> lock(InstanceMutex());
    return TestRunner() ? TestRunner() : RealRunner();
}

void ProcessRunner::SetInstanceForTest(std::shared_ptr<ProcessRunner> runner) {
    std::lock_guard<std::mutex> lock(InstanceMutex());
    TestRunner() = std::move(runner);
}

}  // namespace orvf
