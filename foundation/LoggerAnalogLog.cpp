#include "foundation/LoggerAnalogLog.h"

#include "foundation/FileUtil.h"
#include "foundation/FoundationSettings.h"
#include "foundation/LogFileSlot.h"
#include "foundation/LogLevels.h"

namespace orvf {

namespace {

const std::string kLoggerAnalogLogFileName = "LoggerAnalog.log";

// Never destroyed, so that lines logged while the process exits stay safe.
LogFileSlot& Slot() {
    static LogFileSlot* slot = new LogFileSlot;
    return *slot;
}

}  // namespace

void LoggerAnalogLog::Init() {
    const FoundationSettings::Values settings = FoundationSettings::Get();
    LogFileConfig config;
    config.path = FileUtil::GetInstance()->GetLogDirPath() + "/" + kLoggerAnalogLogFileName;
    config.max_file_size = settings.logger_log_max_file_size;
    config.max_roll_index = settings.logger_log_max_roll_index;
    config.level = settings.log_level;
    config.buffered_io = settings.enable_log_buffered_io;
    config.max_buffered_size = settings.logger_log_max_buffered_size;
    config.timestamp_format = kLogTimeFormatMillis;
    Slot().Open(config);
}

void LoggerAnalogLog::Close() { Slot().Close(); }
void LoggerAnalogLog::Flush() { Slot().Flush(); }
void LoggerAnalogLog::SetLevel(int level) { Slot().SetLevel(level); }
std::string LoggerAnalogLog::GetFilePath() { return Slot().GetFilePath(); }

void LoggerAnalogLog::Verbose(const std::string& tag, const std::string& message) {
    Slot().Write(kLogLevelVerbose, kLogLetterVerbose, tag, message);
}

void LoggerAnalogLog::Debug(const std::string& tag, const std::string& message) {
    Slot().Write(kLogLevelDebug, kLogLetterDebug, tag, message);
}

void LoggerAnalogLog::Info(const std::string& tag, const std::string& message) {
    Slot().Write(kLogLevelInfo, kLogLetterInfo, tag, message);
}

void LoggerAnalogLog::Warning(const std::string& tag, const std::string& message) {
    Slot().Write(kLogLevelWarning, kLogLetterWarning, tag, message);
}

void LoggerAnalogLog::Error(const std::string& tag, const std::string& message) {
    Slot().Write(kLogLevelError, kLogLetterError, tag, message);
}

void LoggerAnalogLog::Fatal(const std::string& tag, const std::string& message) {
    Slot().Write(kLogLevelFatal, kLogLetterFatal, tag, message);
}

}  // namespace orvf
