#include "foundation/LoggerLog.h"

namespace orvf {

// The log files are not opened yet: lines are dropped.
void LoggerLog::Verbose(const std::string&, const std::string&) {}
void LoggerLog::Debug(const std::string&, const std::string&) {}
void LoggerLog::Info(const std::string&, const std::string&) {}
void LoggerLog::Warning(const std::string&, const std::string&) {}
void LoggerLog::Error(const std::string&, const std::string&) {}
void LoggerLog::Fatal(const std::string&, const std::string&) {}

}  // namespace orvf
