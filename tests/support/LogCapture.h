#pragma once

#include <cstddef>
#include <string>

namespace orvf {

// Opens the main log facade (Logger.log and InfoLogger.log) at the lowest
// level under the current root, so a test can read what was logged. Create it
// inside a TestRoot, before whatever logs on other threads, and let those end
// before Finish.
class LogCapture {
public:
    // Sets the log level 0 (every level) and opens the facade. Code that
    // opens the facade again reads LogLevel afresh: a test of such code sets
    // LogLevel 0 in the daemon settings too.
    LogCapture();
    // Closes the facade when Finish was not called.
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Closes the facade (writing what is buffered) and answers Logger.log.
    std::string Finish();
    // After Finish: every file of the log folder, one after another.
    const std::string& AllLogs() const { return all_logs_; }

    // How often part occurs in text.
    static std::size_t Count(const std::string& text, const std::string& part);

private:
    bool open_ = false;
    std::string all_logs_;
};

}  // namespace orvf
