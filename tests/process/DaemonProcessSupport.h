// The real orvfd program in a temporary root: the root with the sample
// plant installed, the process started without a shell and signalled,
// reaped and, when a test left it running, killed. Shared by the process
// tests.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <Poco/File.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>


extern char** environ;

namespace orvf {
namespace process_test {

using std::chrono::milliseconds;

template <class Predicate>
inline bool WaitUntil(Predicate predicate, milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) return predicate();
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline bool IsExecutable(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// ctest names the build folder; run by hand (or under the root confinement
// check) the test binary lies in <build>/tests, so orvfd is one folder up.
inline std::string OrvfdPath() {
    const char* dir = std::getenv("ORVF_TEST_BINARY_DIR");
    if (dir != nullptr && *dir != '\0') return std::string(dir) + "/orvfd";
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return "";
    std::string path(self, static_cast<std::size_t>(n));
    for (int i = 0; i < 2; ++i) {
        const auto slash = path.rfind('/');
        if (slash == std::string::npos) return "";
        path.erase(slash);
    }
    return path + "/orvfd";
}

// Lines of text that end with the given message (the time, level and tag
// prefixes come before it); with a prefix, only lines that begin with it.
inline int CountLinesEndingWith(const std::string& text, const std::string& message, const std::string& prefix = "") {
    int count = 0;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0 && line.size() >= message.size() &&
            line.compare(line.size() - message.size(), message.size(), message) == 0) {
            ++count;
        }
    }
    return count;
}

inline int CountEntries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++count;
    }
    ::closedir(dir);
    return count;
}

inline std::vector<std::string> ListEntries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.push_back(entry->d_name);
        }
    }
    ::closedir(dir);
    return names;
}

// A fresh folder under /tmp that stands for the board's filesystem root,
// removed with everything in it at the end.
class DaemonRoot {
public:
    DaemonRoot() {
        char pattern[] = "/tmp/orvpXXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made != nullptr) path_ = made;
    }
    ~DaemonRoot() {
        if (path_.empty()) return;
        try {
            Poco::File(path_).remove(true);
        } catch (...) {
        }
    }
    DaemonRoot(const DaemonRoot&) = delete;
    DaemonRoot& operator=(const DaemonRoot&) = delete;

    const std::string& Path() const { return path_; }

    // The bundled sample plant: plant and daemon settings in the settings
    // folder. Without echonet_channel the plant's ECHONET Lite channel is
    // left out: a daemon in the machine's own network must not search it.
    bool InstallSample(bool echonet_channel = false) const {
        const std::string folder = path_ + "/usr/local/etc/marulahome/SettingsXML";
        try {
            Poco::File(folder).createDirectories();
            for (const char* name : {"SystemSetting.xml", "LoggerSetting.xml"}) {
                Poco::File(std::string(ORVF_SOURCE_DIR) + "/samples/" + name).copyTo(folder + "/" + name);
            }
        } catch (const std::exception&) {
            return false;
        }
        if (!echonet_channel) {
            const std::string path = folder + "/SystemSetting.xml";
            std::string text = ReadWholeFile(path);
            const auto begin = text.find("<channel no=\"4\">");
            const auto end = text.find("</channel>", begin);
            if (begin == std::string::npos || end == std::string::npos) return false;
            text.erase(begin, end + std::string("</channel>").size() - begin);
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << text;
            if (!out) return false;
        }
        // Each daemon of a test on a free port of its own (HttpPort reads it
        // back), so that tests running side by side never collide.
        return AddLoggerSetting("LocalHttpServerTestPort", "0");
    }

    // Adds a key to the installed LoggerSetting.xml.
    bool AddLoggerSetting(const std::string& key, const std::string& value) const {
        const std::string path = path_ + "/usr/local/etc/marulahome/SettingsXML/LoggerSetting.xml";
        std::string text = ReadWholeFile(path);
        const auto end = text.rfind("</LoggerSetting>");
        if (end == std::string::npos) return false;
        text.insert(end, "  <" + key + ">" + value + "</" + key + ">\n");
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        return static_cast<bool>(out);
    }

    // The port the daemon's HTTP server listens on, from its log line; 0
    // before it listens.
    int HttpPort() const {
        const std::string log = LoggerLog();
        const std::string mark = "HTTP server listens on [";
        const auto at = log.rfind(mark);
        if (at == std::string::npos) return 0;
        const auto colon = log.find("]:", at);
        return colon == std::string::npos ? 0 : std::atoi(log.c_str() + colon + 2);
    }

    bool HasSettings() const {
        return ::access((path_ + "/usr/local/etc/marulahome/SettingsXML/LoggerSetting.xml").c_str(), F_OK) == 0;
    }

    // Replaces the value of one key of the installed LoggerSetting.xml.
    bool SetLoggerSetting(const std::string& key, const std::string& value) const {
        const std::string path = path_ + "/usr/local/etc/marulahome/SettingsXML/LoggerSetting.xml";
        std::string text = ReadWholeFile(path);
        const std::string open = "<" + key + ">";
        const std::string close = "</" + key + ">";
        const auto from = text.find(open);
        const auto to = text.find(close, from);
        if (from == std::string::npos || to == std::string::npos) return false;
        text.replace(from + open.size(), to - from - open.size(), value);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        return static_cast<bool>(out);
    }

    // Logger.log on the card, or in the fallback data root when the card
    // folder could not be written.
    std::string LoggerLogPath() const {
        const std::string card = path_ + "/media/sdcard/marulahome/Log/Logger.log";
        const std::string fallback = path_ + "/tmp/marulahome/Log/Logger.log";
        if (::access(card.c_str(), F_OK) != 0 && ::access(fallback.c_str(), F_OK) == 0) return fallback;
        return card;
    }
    std::string LoggerLog() const { return ReadWholeFile(LoggerLogPath()); }
    std::string WatchdogFilePath() const { return path_ + "/mnt/system/check/orvl"; }
    std::string StdoutPath() const { return path_ + "/orvfd.stdout"; }
    std::string StderrPath() const { return path_ + "/orvfd.stderr"; }
    std::string Stdout() const { return ReadWholeFile(StdoutPath()); }
    // How many Logger.log lines echoed on standard output end with the
    // message (each echo begins with the name of its log file).
    int CountEchoed(const std::string& message) const {
        return CountLinesEndingWith(Stdout(), message, "Logger.log ");
    }

private:
    std::string path_;
};

// How the daemon is started.
struct StartOptions {
    enum class Output {
        kFile,          // standard output to a file in the root
        kUnreadPipe,    // a pipe of one page that the test never reads
        kClosedPipe,    // a pipe whose reading end is closed
    };
    Output output = Output::kFile;
    // Signals the daemon inherits as ignored (as from nohup).
    std::vector<int> ignored;
    // Programs and arguments in front of the daemon's binary, each of which
    // ends by running the next one in the same process (e.g. unshare).
    std::vector<std::string> wrapper;
    // Arguments after the binary (for the other programs started this way).
    std::vector<std::string> arguments;
};

// The orvfd process, started without a shell; killed and reaped at the end
// when a test left it running.
class DaemonProcess {
public:
    DaemonProcess() = default;
    ~DaemonProcess() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (pipe_reader_ >= 0) ::close(pipe_reader_);
    }
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    // Starts the binary with ORVF_ROOT set to the root and stdout / stderr
    // going to files in it (or stdout to a pipe, as the options say). Empty
    // on success, else what failed.
    std::string Start(const std::string& binary, const DaemonRoot& root, const StartOptions& options = {}) {
        std::vector<std::string> env_texts;
        bool asan_set = false;
        bool ubsan_set = false;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::strncmp(*entry, "ORVF_ROOT=", 10) != 0) env_texts.emplace_back(*entry);
            asan_set = asan_set || std::strncmp(*entry, "ASAN_OPTIONS=", 13) == 0;
            ubsan_set = ubsan_set || std::strncmp(*entry, "UBSAN_OPTIONS=", 14) == 0;
        }
        env_texts.push_back("ORVF_ROOT=" + root.Path());
        // A sanitizer build of the daemon reports what goes wrong, up to its
        // very exit, and fails its exit for it, also when the test runs
        // without ctest's settings (whatever the caller set stays).
        if (!asan_set) env_texts.push_back("ASAN_OPTIONS=detect_leaks=1:abort_on_error=1");
        if (!ubsan_set) env_texts.push_back("UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1");
        std::vector<char*> envp;
        for (std::string& text : env_texts) envp.push_back(&text[0]);
        envp.push_back(nullptr);
        std::vector<std::string> arguments = options.wrapper;
        arguments.push_back(binary);
        arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(&argument[0]);
        argv.push_back(nullptr);

        int pipe_ends[2] = {-1, -1};
        if (options.output != StartOptions::Output::kFile) {
            if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
            // One page fills after a few dozen lines.
            ::fcntl(pipe_ends[1], F_SETPIPE_SZ, 4096);
            if (options.output == StartOptions::Output::kClosedPipe) {
                ::close(pipe_ends[0]);
                pipe_ends[0] = -1;
            }
        }

        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (pipe_ends[1] >= 0) {
            posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, root.StdoutPath().c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, root.StderrPath().c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The child starts with nothing blocked and default dispositions, so
        // whatever it blocks it blocked itself.
        sigset_t empty;
        sigemptyset(&empty);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal_number : {SIGTERM, SIGUSR1, SIGUSR2, SIGPWR, SIGINT, SIGHUP, SIGPIPE, SIGRTMIN, 35}) {
            sigaddset(&defaults, signal_number);
        }
        // An ignored disposition passes to the child through exec; this test
        // process ignores the signal only while it starts the child.
        std::vector<struct sigaction> saved(options.ignored.size());
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        for (std::size_t i = 0; i < options.ignored.size(); ++i) {
            sigdelset(&defaults, options.ignored[i]);
            ::sigaction(options.ignored[i], &ignore, &saved[i]);
        }
        posix_spawnattr_setsigmask(&attributes, &empty);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        const int error = ::posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
        for (std::size_t i = 0; i < options.ignored.size(); ++i) ::sigaction(options.ignored[i], &saved[i], nullptr);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (pipe_ends[1] >= 0) ::close(pipe_ends[1]);
        pipe_reader_ = pipe_ends[0];
        if (error != 0) {
            pid_ = -1;
            return "posix_spawn " + binary + ": " + std::strerror(error);
        }
        return "";
    }

    pid_t Pid() const { return pid_; }
    // Bytes waiting in the unread pipe; -1 without one.
    int PipeBytes() const {
        int bytes = -1;
        if (pipe_reader_ < 0 || ::ioctl(pipe_reader_, FIONREAD, &bytes) != 0) return -1;
        return bytes;
    }

    bool Signal(int signal_number) const { return pid_ > 0 && !exited_ && ::kill(pid_, signal_number) == 0; }

    // Reaps the process when it has ended; true once it has.
    bool HasExited() {
        if (exited_) return true;
        if (pid_ <= 0) return false;
        const pid_t done = ::waitpid(pid_, &status_, WNOHANG);
        if (done == pid_) exited_ = true;
        return exited_;
    }
    bool WaitExit(milliseconds timeout) {
        return WaitUntil([this] { return HasExited(); }, timeout);
    }
    // "exit 0", "exit 3", "signal 6", or "running".
    std::string ExitText() const {
        if (!exited_) return "running";
        if (WIFEXITED(status_)) return "exit " + std::to_string(WEXITSTATUS(status_));
        if (WIFSIGNALED(status_)) return "signal " + std::to_string(WTERMSIG(status_));
        return "status " + std::to_string(status_);
    }

    int ThreadCount() const { return CountEntries(ProcPath() + "/task"); }
    int OpenFileCount() const { return CountEntries(ProcPath() + "/fd"); }
    // Threads (by id) whose blocked-signal mask lacks the given signal.
    std::vector<std::string> ThreadsNotBlocking(int signal_number) const {
        std::vector<std::string> missing;
        for (const std::string& task : ListEntries(ProcPath() + "/task")) {
            const std::string status = ReadWholeFile(ProcPath() + "/task/" + task + "/status");
            const auto at = status.find("SigBlk:");
            if (at == std::string::npos) continue;  // the thread just ended
            const unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
            if ((mask & (1ULL << (signal_number - 1))) == 0) missing.push_back(task);
        }
        return missing;
    }

private:
    std::string ProcPath() const { return "/proc/" + std::to_string(pid_); }

    pid_t pid_ = -1;
    int pipe_reader_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

// The first line of a sanitizer's report in the text (the daemon's standard
// error), "" when there is none.
inline std::string SanitizerReport(const std::string& errors) {
    for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                             "AddressSanitizer:DEADLYSIGNAL", "WARNING: ThreadSanitizer"}) {
        const auto at = errors.find(mark);
        if (at == std::string::npos) continue;
        const auto newline = errors.rfind('\n', at);
        const std::size_t from = newline == std::string::npos ? 0 : newline + 1;
        const auto end = errors.find('\n', at);
        return errors.substr(from, end == std::string::npos ? std::string::npos : end - from);
    }
    return "";
}

// The daemon has ended with status 0 and without a sanitizer report: a crash,
// a memory error or a leak at its exit fails the test that stopped it.
inline ::testing::AssertionResult CleanExit(DaemonProcess& daemon, const DaemonRoot& root) {
    if (!daemon.HasExited()) return ::testing::AssertionFailure() << "still running";
    const std::string report = SanitizerReport(ReadWholeFile(root.StderrPath()));
    if (daemon.ExitText() != "exit 0" || !report.empty()) {
        return ::testing::AssertionFailure() << daemon.ExitText() << (report.empty() ? "" : "; ") << report;
    }
    return ::testing::AssertionSuccess();
}

// One command request posted to the daemon's HTTP server, as a client sends
// it; the reply's body, or "no reply: " and why.
inline std::string PostCommand(int port, const std::string& body, milliseconds timeout) {
    try {
        Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
        session.setTimeout(Poco::Timespan(static_cast<long>(timeout.count() / 1000), 0));
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "/", Poco::Net::HTTPMessage::HTTP_1_1);
        request.setContentLength64(static_cast<std::int64_t>(body.size()));
        session.sendRequest(request) << body;
        Poco::Net::HTTPResponse response;
        std::ostringstream text;
        Poco::StreamCopier::copyStream(session.receiveResponse(response), text);
        return text.str();
    } catch (const std::exception& e) {
        return std::string("no reply: ") + e.what();
    }
}

// Whether the messages stand in the log in this order.
inline ::testing::AssertionResult ContainsInOrder(const std::string& log, const std::vector<std::string>& messages) {
    std::size_t from = 0;
    for (const std::string& message : messages) {
        const auto at = log.find(message, from);
        if (at == std::string::npos) return ::testing::AssertionFailure() << "missing in order: " << message;
        from = at + message.size();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace process_test
}  // namespace orvf
