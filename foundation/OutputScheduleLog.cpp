#include "foundation/OutputScheduleLog.h"

#include "foundation/FileUtil.h"
#include "foundation/FoundationSettings.h"
#include "foundation/LogFileSlot.h"
#include "foundation/LogLevels.h"

namespace orvf {

namespace {

// Never destroyed, so that lines logged while the process exits stay safe.
LogFileSlot& Slot() {
    static LogFileSlot* slot = new LogFileSlot;
    return *slot;
}

}  // namespace

void OutputScheduleLog::Init() {
    const FoundationSettings::Values settings = FoundationSettings::Get();
    LogFileConfig config;
    config.path = FileUtil::GetInstance()->GetOutputScheduleLogPath();
    config.max_file_size = settings.output_schedule_log_max_file_size;
    config.max_roll_index = settings.output_schedule_log_max_roll_index;
    config.level = settings.log_level;
    config.buffered_io = settings.output_schedule_enable_log_buffered_io;
    config.max_buffered_size = settings.output_schedule_log_max_buffered_size;
    Slot().Open(config);
}

void OutputScheduleLog::Close() { Slot().Close(); }
void OutputScheduleLog::Flush() { Slot().Flush(); }
void OutputScheduleLog::SetLevel(int level) { Slot().SetLevel(level); }

void OutputScheduleLog::Verbose(const std::string& tag, const std::string& message) {
    Slot().Write(kLogLevelVerbose, kLogLetterVerbose, tag, message);
}

void OutputScheduleLog::Debug(const std::string& tag, const std::string& message) {
    Slot().Write(kLogLevelDebug, kLogLetterDebug, tag, message);
}

void OutputScheduleLog::Info(const std::string& tag, const std::string& message) {
    Slot().Write(kLogLevelInfo, kLogLetterInfo, tag, message);
}

void OutputScheduleLog::Warning(const std::string& tag, const std::string& message) {
    Slot().Write(kLogLevelWarning, kLogLetterWarning, tag, message);
}

void OutputScheduleLog::Error(const std::string& tag, const std::string& message) {
    Slot().Write(kLogLevelError, kLogLetterError, tag, message);
}

void OutputScheduleLog::Fatal(const std::string& tag, const std::string& message) {
    Slot().Write(kLogLevelFatal, kLogLetterFatal, tag, message);
}

}  // namespace orvf
