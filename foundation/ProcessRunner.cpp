#include "foundation/ProcessRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

extern char** environ;

namespace orvf {

namespace {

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

// Reads the pipe to its end, keeping at most max_output bytes.
void ReadAll(int fd, std::size_t max_output, std::string& output) {
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        const std::size_t room = max_output > output.size() ? max_output - output.size() : 0;
        output.append(buffer, std::min(room, static_cast<std::size_t>(count)));
    }
}

int WaitForExit(pid_t pid) {
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, 0);
        if (done == pid) break;
        if (done < 0 && errno == EINTR) continue;
        return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

ProcessRunner::~ProcessRunner() = default;

ProcessResult ProcessRunner::Run(const std::vector<std::string>& argv, bool capture_output, std::size_t max_output) {
    ProcessResult result;
    if (argv.empty() || argv[0].empty()) return result;

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    int pipe_fds[2] = {-1, -1};
    if (capture_output && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (capture_output) posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    // Nothing of the daemon (sockets, databases, log files) reaches the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    // The child starts with no blocked signal and default dispositions, whatever
    // the calling thread blocks or the daemon ignores (SIGPIPE, for instance).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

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
    if (capture_output) {
        ReadAll(pipe_fds[0], max_output, result.output);
        CloseQuietly(pipe_fds[0]);
    }
    result.exit_status = WaitForExit(pid);
    return result;
}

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
