#include "foundation/LoggerAnalogLog.h"

#include "foundation/FileUtil.h"
#include "foundation/LogFileOutput.h"
#include "foundation/LogLevels.h"
#include "settings/LoggerSettingXmlManager.h"

#include <memory>
#include <mutex>
#include <shared_mutex>

namespace orvf {

namespace {

const std::string kLoggerAnalogLogFileName = "LoggerAnalog.log";

// Same locking as LoggerLog's: shared per line, exclusive only to swap.
struct LoggerAnalogLogState {
    std::shared_mutex mutex;
    LogFileOutput* output = nullptr;
};

LoggerAnalogLogState& State() {
    static LoggerAnalogLogState* state = new LoggerAnalogLogState;
    return *state;
}

void WriteLine(int level, const std::string& letter, const std::string& tag, const std::string& message) {
    LoggerAnalogLogState& state = State();
    std::shared_lock<std::shared_mutex> lock(state.mutex);
    if (state.output != nullptr) state.output->Write(level, letter, tag, message);
}

}  // namespace

void LoggerAnalogLog::Init() {
    Close();
    FileUtil* files = FileUtil::GetInstance();
    LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
    const std::string dir = files->GetLogDirPath();
    if (!files->Exists(dir)) files->CreateDirectory(dir, true);

    auto output = std::make_unique<LogFileOutput>();
    output->SetMaxFileSizeText(settings->GetLoggerLogMaxFileSize());
    output->SetMaxRollIndex(settings->GetLoggerLogMaxRollIndex());
    output->SetLevel(settings->GetLogLevel());
    output->SetBufferedIO(settings->IsEnableLogBufferedIO());
    output->SetMaxBufferedSize(settings->GetLoggerLogMaxBufferedSize());
    output->SetTimestampFormat(kLogTimeFormatMillis);
    output->Open(dir + "/" + kLoggerAnalogLogFileName);

    LoggerAnalogLogState& state = State();
    std::unique_lock<std::shared_mutex> lock(state.mutex);
    state.output = output.release();
}

void LoggerAnalogLog::Close() {
    std::unique_ptr<LogFileOutput> output;
    {
        LoggerAnalogLogState& state = State();
        std::unique_lock<std::shared_mutex> lock(state.mutex);
        output.reset(state.output);
        state.output = nullptr;
    }
    // The destructor writes what is still buffered, outside the lock.
}

void LoggerAnalogLog::Flush() {
    LoggerAnalogLogState& state = State();
    std::shared_lock<std::shared_mutex> lock(state.mutex);
    if (state.output != nullptr && state.output->IsBufferedIO()) state.output->RequestFlush();
}

void LoggerAnalogLog::SetLevel(int level) {
    LoggerAnalogLogState& state = State();
    std::shared_lock<std::shared_mutex> lock(state.mutex);
    if (state.output != nullptr) state.output->SetLevelUnchecked(level);
}

std::string LoggerAnalogLog::GetFilePath() {
    LoggerAnalogLogState& state = State();
    std::shared_lock<std::shared_mutex> lock(state.mutex);
    return state.output != nullptr ? state.output->GetFilePath() : std::string();
}

void LoggerAnalogLog::Verbose(const std::string& tag, const std::string& message) {
    WriteLine(kLogLevelVerbose, kLogLetterVerbose, tag, message);
}

void LoggerAnalogLog::Debug(const std::string& tag, const std::string& message) {
    WriteLine(kLogLevelDebug, kLogLetterDebug, tag, message);
}

void LoggerAnalogLog::Info(const std::string& tag, const std::string& message) {
    WriteLine(kLogLevelInfo, kLogLetterInfo, tag, message);
}

void LoggerAnalogLog::Warning(const std::string& tag, const std::string& message) {
    WriteLine(kLogLevelWarning, kLogLetterWarning, tag, message);
}

void LoggerAnalogLog::Error(const std::string& tag, const std::string& message) {
    WriteLine(kLogLevelError, kLogLetterError, tag, message);
}

void LoggerAnalogLog::Fatal(const std::string& tag, const std::string& message) {
    WriteLine(kLogLevelFatal, kLogLetterFatal, tag, message);
}

}  // namespace orvf
