#include "foundation/LoggerLog.h"

#include "foundation/Constants.h"
#include "foundation/FileUtil.h"
#include "foundation/FoundationSettings.h"
#include "foundation/LogFileSlot.h"
#include "foundation/LogLevels.h"
#include "foundation/StdoutEcho.h"

namespace orvf {

namespace {

const std::string kInfoLogFileName = "InfoLogger.log";

// Never destroyed, so that lines logged while the process exits stay safe.
LogFileSlot& MainSlot() {
    static LogFileSlot* slot = new LogFileSlot;
    return *slot;
}

LogFileSlot& InfoSlot() {
    static LogFileSlot* slot = new LogFileSlot;
    return *slot;
}

// LogLevel 0 and 1 keep their meaning; anything above silences Logger.log.
int MapLogLevel(int log_level) {
    return log_level > kLogLevelDebug ? kLogLevelSilent : log_level;
}

void WriteLine(int level, const std::string& letter, const std::string& tag, const std::string& message) {
    if (level < kLogLevelInfo) {
        MainSlot().Write(level, letter, tag, message);
        return;
    }
    // The line's two copies are echoed in one write: standard output is
    // written once per line, as a plain write of the line would be.
    StdoutEcho::Batch echo;
    MainSlot().Write(level, letter, tag, message);
    InfoSlot().Write(level, letter, tag, message);
}

}  // namespace

void LoggerLog::Init() {
    const FoundationSettings::Values settings = FoundationSettings::Get();
    const std::string dir = FileUtil::GetInstance()->GetLogDirPath();

    LogFileConfig main;
    main.path = dir + "/" + kLoggerLogFileName;
    main.max_file_size = settings.logger_log_max_file_size;
    main.max_roll_index = settings.logger_log_max_roll_index;
    main.level = MapLogLevel(settings.log_level);
    main.buffered_io = settings.enable_log_buffered_io;
    main.max_buffered_size = settings.logger_log_max_buffered_size;
    main.timestamp_format = kLogTimeFormatMillis;
    MainSlot().Open(main);

    if (settings.enable_info_log) {
        LogFileConfig info = main;
        info.path = dir + "/" + kInfoLogFileName;
        info.max_file_size = settings.info_log_max_file_size;
        info.max_roll_index = settings.info_log_max_roll_index;
        info.level = kLogLevelInfo;
        InfoSlot().Open(info);
    } else {
        InfoSlot().Close();
    }
}

void LoggerLog::Close() {
    MainSlot().Close();
    InfoSlot().Close();
}

void LoggerLog::Flush() {
    MainSlot().Flush();
    InfoSlot().Flush();
}

void LoggerLog::SetLevel(int level) { MainSlot().SetLevel(level); }

std::string LoggerLog::GetFilePath() { return MainSlot().GetFilePath(); }

bool LoggerLog::IsEnabled(int level) {
    return MainSlot().Accepts(level) || (level >= kLogLevelInfo && InfoSlot().Accepts(level));
}

void LoggerLog::Verbose(const std::string& tag, const std::string& message) {
    WriteLine(kLogLevelVerbose, kLogLetterVerbose, tag, message);
}

void LoggerLog::Debug(const std::string& tag, const std::string& message) {
    WriteLine(kLogLevelDebug, kLogLetterDebug, tag, message);
}

void LoggerLog::Info(const std::string& tag, const std::string& message) {
    WriteLine(kLogLevelInfo, kLogLetterInfo, tag, message);
}

void LoggerLog::Warning(const std::string& tag, const std::string& message) {
    WriteLine(kLogLevelWarning, kLogLetterWarning, tag, message);
}

void LoggerLog::Error(const std::string& tag, const std::string& message) {
    WriteLine(kLogLevelError, kLogLetterError, tag, message);
}

void LoggerLog::Fatal(const std::string& tag, const std::string& message) {
    WriteLine(kLogLevelFatal, kLogLetterFatal, tag, message);
}

}  // namespace orvf
