#pragma once

#include <string>

namespace orvf {

// Log facade of the whole program: Logger.log, and InfoLogger.log with a copy
// of the Info to Fatal lines when EnableInfoLog is on. Both files are opened
// by Init (LoggerManager at start-up) and closed by Close at shutdown; before
// Init and after Close every call does nothing. The level calls may come from
// any thread and never fail towards the caller.
class LoggerLog {
public:
    virtual ~LoggerLog() = default;

    // Opens the files as LoggerSetting.xml configures them. LogLevel 0 and 1
    // are Logger.log's threshold; a higher value silences Logger.log (the
    // InfoLogger.log copy stays). An open facade is closed first.
    static void Init();
    // Writes what is still buffered and closes both files.
    static void Close();
    // The next flush tick writes the buffered lines.
    static void Flush();
    // Logger.log's threshold, taken as given (no range check, no mapping).
    static void SetLevel(int level);
    // Path of Logger.log; "" while not open.
    static std::string GetFilePath();
    // Whether a line of the level (LogLevels.h) would be written anywhere:
    // a caller on a busy path builds its message only then.
    static bool IsEnabled(int level);

    static void Verbose(const std::string& tag, const std::string& message);
    static void Debug(const std::string& tag, const std::string& message);
    static void Info(const std::string& tag, const std::string& message);
    static void Warning(const std::string& tag, const std::string& message);
    static void Error(const std::string& tag, const std::string& message);
    static void Fatal(const std::string& tag, const std::string& message);
};

}  // namespace orvf
