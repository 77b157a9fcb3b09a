#pragma once

// Helpers shared by the plant settings tests: capture of Logger.log lines,
// a scripted board identity (serial and package versions) behind the process
// runner, and small file helpers.

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/FileUtil.h"
#include "foundation/LogLevels.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"
#include "support/RecordingProcessRunner.h"
#include "support/TestRoot.h"

namespace orvf {
namespace plant_test {

// Opens the real Logger.log with every level let through. Needs a TestRoot
// alive for its whole life. Lines() closes the log and reads what was
// written since the capture began.
class LogCapture {
public:
    LogCapture() {
        LoggerLog::Init();
        LoggerLog::SetLevel(kLogLevelVerbose);
        path_ = LoggerLog::GetFilePath();
        start_ = StringUtil::ReadFile(path_).size();
    }
    ~LogCapture() { LoggerLog::Close(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool IsOpen() const { return !path_.empty(); }

    const std::vector<std::string>& Lines() {
        if (!closed_) {
            LoggerLog::Close();
            closed_ = true;
            const std::string content = StringUtil::ReadFile(path_);
            std::istringstream in(content.size() > start_ ? content.substr(start_) : std::string());
            for (std::string line; std::getline(in, line);) lines_.push_back(line);
        }
        return lines_;
    }

    std::size_t Count(const std::string& letter, const std::string& tag, const std::string& message);
    std::size_t CountContaining(const std::string& text);

private:
    std::string path_;
    std::size_t start_ = 0;
    bool closed_ = false;
    std::vector<std::string> lines_;
};

// Lines of Logger.log written while the function ran, under a fresh root.
template <class Function>
std::vector<std::string> CaptureLines(Function function) {
    TestRoot root;
    LogCapture log;
    function();
    return log.Lines();
}

// Number of lines ending in "[<letter>] <tag> <message>".
inline std::size_t CountLines(const std::vector<std::string>& lines, const std::string& letter, const std::string& tag,
                              const std::string& message) {
    const std::string tail = "[" + letter + "] " + tag + " " + message;
    std::size_t count = 0;
    for (const auto& line : lines) {
        if (StringUtil::EndsWith(line, tail)) ++count;
    }
    return count;
}

// Number of lines holding the text anywhere.
inline std::size_t CountContaining(const std::vector<std::string>& lines, const std::string& text) {
    std::size_t count = 0;
    for (const auto& line : lines) {
        if (line.find(text) != std::string::npos) ++count;
    }
    return count;
}

inline std::size_t LogCapture::Count(const std::string& letter, const std::string& tag, const std::string& message) {
    return CountLines(Lines(), letter, tag, message);
}

inline std::size_t LogCapture::CountContaining(const std::string& text) {
    return plant_test::CountContaining(Lines(), text);
}

// What the board tool and the package listing answer. An empty serial makes
// the tool print nothing; the flags make the programs fail to start.
struct Identity {
    std::string serial;
    std::string logger_version;
    std::string communication_version;
    std::string rs485_version;
    std::string contact_input_version;
    bool board_tool_fails = false;
    bool package_listing_fails = false;
};

// The identity the board and the packages report unless a test changes it.
inline Identity BoardIdentity() {
    Identity identity;
    identity.serial = "SER-1";
    identity.logger_version = "1.2.0";
    identity.communication_version = "1.1.0";
    identity.rs485_version = "3.0";
    identity.contact_input_version = "2.0";
    return identity;
}

// Installs a recording process runner that answers the board serial tool and
// "dpkg -l" from an Identity, and writes the package list file the version
// lookup reads. Needs a TestRoot.
class ScriptedIdentity {
public:
    explicit ScriptedIdentity(const TestRoot& root) {
        root.WriteFile("/var/tmp/package_list", "tz-orvlogger\ntz-orvcommunication\ntz-librs485\ntz-libctif\n");
        runner_->SetHandler([this](const std::vector<std::string>& argv) { return Answer(argv); });
    }

    void Set(const Identity& identity) { identity_ = identity; }
    RecordingProcessRunner& Runner() { return *runner_; }

private:
    ProcessResult Answer(const std::vector<std::string>& argv) const {
        if (argv.empty()) return RecordingProcessRunner::NotStarted();
        if (StringUtil::EndsWith(argv[0], "substratecode-generator")) {
            if (identity_.board_tool_fails) return RecordingProcessRunner::NotStarted();
            return RecordingProcessRunner::Exited(0, identity_.serial.empty() ? "" : identity_.serial + "\n");
        }
        if (argv[0] == "dpkg") {
            if (identity_.package_listing_fails) return RecordingProcessRunner::NotStarted();
            std::string listing = "Desired=Unknown/Install/Remove/Purge/Hold\n";
            const std::pair<std::string, std::string> packages[] = {
                {"tz-orvlogger", identity_.logger_version},
                {"tz-orvcommunication", identity_.communication_version},
                {"tz-librs485", identity_.rs485_version},
                {"tz-libctif", identity_.contact_input_version},
            };
            for (const auto& package : packages) {
                if (!package.second.empty()) listing += "ii  " + package.first + "  " + package.second + "  armhf  x\n";
            }
            listing += "ii  libc6  2.36  armhf  GNU C Library\n";
            return RecordingProcessRunner::Exited(0, listing);
        }
        return RecordingProcessRunner::Exited(0);
    }

    ScopedRecordingProcessRunner runner_;
    Identity identity_;
};

struct FileState {
    bool exists = false;
    std::string bytes;
    long long mtime_ns = 0;

    bool operator==(const FileState& other) const {
        return exists == other.exists && bytes == other.bytes && mtime_ns == other.mtime_ns;
    }
};

inline FileState StateOf(const std::string& path) {
    FileState state;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return state;
    state.exists = true;
    state.bytes = StringUtil::ReadFile(path);
    state.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return state;
}

inline std::unique_ptr<XmlNode> Tree(const std::string& xml) {
    return XmlNode::ParseString(xml);
}

}  // namespace plant_test
}  // namespace orvf
