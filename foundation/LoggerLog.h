#pragma once

#include <string>

namespace orvf {

// Log facade of the whole program. The rolling log files behind it are opened
// by LoggerManager at start-up; until then every call does nothing.
class LoggerLog {
public:
    virtual ~LoggerLog() = default;

    static void Verbose(const std::string& tag, const std::string& message);
    static void Debug(const std::string& tag, const std::string& message);
    static void Info(const std::string& tag, const std::string& message);
    static void Warning(const std::string& tag, const std::string& message);
    static void Error(const std::string& tag, const std::string& message);
    static void Fatal(const std::string& tag, const std::string& message);
};

}  // namespace orvf
