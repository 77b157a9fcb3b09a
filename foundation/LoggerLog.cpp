#include "foundation/LoggerLog.h"

#include "foundation/Constants.h"
#include "foundation/FileUtil.h"
#include "foundation/LogFileOutput.h"
#include "foundation/LogLevels.h"
#include "settings/LoggerSettingXmlManager.h"

#include <memory>
#include <mutex>
#include <shared_mutex>

namespace orvf {

namespace {

const std::string kInfoLogFileName = "InfoLogger.log";

// Writers hold the lock shared for the length of one line; Init and Close
// hold it exclusively only to swap the pointers, never while an output is
// built or destroyed (both may log through this facade).
struct LoggerLogState {
    std::shared_mutex mutex;
    LogFileOutput* main = nullptr;
    LogFileOutput* info = nullptr;
};

// Never destroyed, so that lines logged while the process exits stay safe.
LoggerLogState& State() {
    static LoggerLogState* state = new LoggerLogState;
    return *state;
}

// LogLevel 0 and 1 keep their meaning; anything above silences Logger.log.
int MapLogLevel(int log_level) {
    return log_level > kLogLevelDebug ? kLogLevelSilent : log_level;
}

void WriteLine(int level, const std::string& letter, const std::string& tag, const std::string& message) {
    LoggerLogState& state = State();
    std::shared_lock<std::shared_mutex> lock(state.mutex);
    if (state.main != nullptr) state.main->Write(level, letter, tag, message);
    if (level >= kLogLevelInfo && state.info != nullptr) state.info->Write(level, letter, tag, message);
}

}  // namespace

void LoggerLog::Init() {
    Close();
    FileUtil* files = FileUtil::GetInstance();
    LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
    const std::string dir = files->GetLogDirPath();
    if (!files->Exists(dir)) files->CreateDirectory(dir, true);

    auto main = std::make_unique<LogFileOutput>();
    main->SetMaxFileSizeText(settings->GetLoggerLogMaxFileSize());
    main->SetMaxRollIndex(settings->GetLoggerLogMaxRollIndex());
    main->SetLevel(MapLogLevel(settings->GetLogLevel()));
    main->SetBufferedIO(settings->IsEnableLogBufferedIO());
    main->SetMaxBufferedSize(settings->GetLoggerLogMaxBufferedSize());
    main->SetTimestampFormat(kLogTimeFormatMillis);
    main->Open(dir + "/" + kLoggerLogFileName);

    std::unique_ptr<LogFileOutput> info;
    if (settings->IsEnableInfoLog()) {
        info = std::make_unique<LogFileOutput>();
        info->SetMaxFileSizeText(settings->GetInfoLogMaxFileSize());
        info->SetMaxRollIndex(settings->GetInfoLogMaxRollIndex());
        info->SetLevel(kLogLevelInfo);
        info->SetBufferedIO(settings->IsEnableLogBufferedIO());
        info->SetMaxBufferedSize(settings->GetLoggerLogMaxBufferedSize());
        info->SetTimestampFormat(kLogTimeFormatMillis);
        info->Open(dir + "/" + kInfoLogFileName);
    }

    LoggerLogState& state = State();
    std::unique_lock<std::shared_mutex> lock(state.mutex);
    state.main = main.release();
    state.info = info.release();
}

void LoggerLog::Close() {
    std::unique_ptr<LogFileOutput> main;
    std::unique_ptr<LogFileOutput> info;
    {
        LoggerLogState& state = State();
        std::unique_lock<std::shared_mutex> lock(state.mutex);
        main.reset(state.main);
        info.reset(state.info);
        state.main = nullptr;
        state.info = nullptr;
    }
    // The destructors write what is still buffered, outside the lock.
}

void LoggerLog::Flush() {
    LoggerLogState& state = State();
    std::shared_lock<std::shared_mutex> lock(state.mutex);
    for (LogFileOutput* output : {state.main, state.info}) {
        if (output != nullptr && output->IsBufferedIO()) output->RequestFlush();
    }
}

void LoggerLog::SetLevel(int level) {
    LoggerLogState& state = State();
    std::shared_lock<std::shared_mutex> lock(state.mutex);
    if (state.main != nullptr) state.main->SetLevelUnchecked(level);
}

std::string LoggerLog::GetFilePath() {
    LoggerLogState& state = State();
    std::shared_lock<std::shared_mutex> lock(state.mutex);
    return state.main != nullptr ? state.main->GetFilePath() : std::string();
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
