#include "foundation/LoggerAnalogLog.h"

#include "foundation/FileUtil.h"
#include "foundation/LogFileSlot.h"
#include "foundation/LogLevels.h"
#include "settings/LoggerSettingXmlManager.h"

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
    LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
    LogFileConfig config;
    config.path = FileUtil::GetInstance()->GetLogDirPath() + "/" + kLoggerAnalogLogFileName;
    config.max_file_size = settings->GetLoggerLogMaxFileSize();
    config.max_roll_index = settings->GetLoggerLogMaxRollIndex();
    config.level = settings->GetLogLevel();
    config.buffered_io = settings->IsEnableLogBufferedIO();
    config.max_buffered_size = settings->GetLoggerLogMaxBufferedSize();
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
