#pragma once

#include <string>

namespace orvf {

// LoggerAnalog.log: the trace of the analog self-consumption control, with
// the size, roll, level and buffering rules of Logger.log. Before Init and
// after Close every call does nothing.
class LoggerAnalogLog {
public:
    virtual ~LoggerAnalogLog() = default;

    static void Init();
    // Writes what is still buffered and closes the file.
    static void Close();
    // The next flush tick writes the buffered lines.
    static void Flush();
    // The threshold, taken as given (no range check).
    static void SetLevel(int level);
    // Path of LoggerAnalog.log; "" while not open.
    static std::string GetFilePath();

    static void Verbose(const std::string& tag, const std::string& message);
    static void Debug(const std::string& tag, const std::string& message);
    static void Info(const std::string& tag, const std::string& message);
    static void Warning(const std::string& tag, const std::string& message);
    static void Error(const std::string& tag, const std::string& message);
    static void Fatal(const std::string& tag, const std::string& message);
};

}  // namespace orvf
