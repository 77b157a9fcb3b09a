#include "foundation/OutputScheduleLog.h"

#include "foundation/FileUtil.h"
#include "foundation/LogFileOutput.h"
#include "foundation/LogLevels.h"
#include "settings/LoggerSettingXmlManager.h"

#include <memory>
#include <mutex>
#include <shared_mutex>

namespace orvf {

namespace {

// Same locking as LoggerLog's: shared per line, exclusive only to swap.
struct OutputScheduleLogState {
    std::shared_mutex mutex;
    LogFileOutput* output = nullptr;
};

OutputScheduleLogState& State() {
    static OutputScheduleLogState* state = new OutputScheduleLogState;
    return *state;
}

void WriteLine(int level, const std::string& letter, const std::string& tag, const std::string& message) {
    OutputScheduleLogState& state = State();
    std::shared_lock<std::shared_mutex> lock(state.mutex);
    if (state.output != nullptr) state.output->Write(level, letter, tag, message);
}

}  // namespace

void OutputScheduleLog::Init() {
    Close();
    FileUtil* files = FileUtil::GetInstance();
    LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
    const std::string dir = files->GetOutputScheduleLogDirPath();
    if (!files->Exists(dir)) files->CreateDirectory(dir, true);

    auto output = std::make_unique<LogFileOutput>();
    output->SetMaxFileSizeText(settings->GetOutputScheduleLogMaxFileSize());
    output->SetMaxRollIndex(settings->GetOutputScheduleLogMaxRollIndex());
    output->SetLevel(settings->GetLogLevel());
    output->SetBufferedIO(settings->IsOutputScheduleEnableLogBufferedIO());
    output->SetMaxBufferedSize(settings->GetOutputScheduleLogMaxBufferedSize());
    output->Open(files->GetOutputScheduleLogPath());

    OutputScheduleLogState& state = State();
    std::unique_lock<std::shared_mutex> lock(state.mutex);
    state.output = output.release();
}

void OutputScheduleLog::Close() {
    std::unique_ptr<LogFileOutput> output;
    {
        OutputScheduleLogState& state = State();
        std::unique_lock<std::shared_mutex> lock(state.mutex);
        output.reset(state.output);
        state.output = nullptr;
    }
    // The destructor writes what is still buffered, outside the lock.
}

void OutputScheduleLog::Flush() {
    OutputScheduleLogState& state = State();
    std::shared_lock<std::shared_mutex> lock(state.mutex);
    if (state.output != nullptr && state.output->IsBufferedIO()) state.output->RequestFlush();
}

void OutputScheduleLog::SetLevel(int level) {
    OutputScheduleLogState& state = State();
    std::shared_lock<std::shared_mutex> lock(state.mutex);
    if (state.output != nullptr) state.output->SetLevelUnchecked(level);
}

void OutputScheduleLog::Verbose(const std::string& tag, const std::string& message) {
    WriteLine(kLogLevelVerbose, kLogLetterVerbose, tag, message);
}

void OutputScheduleLog::Debug(const std::string& tag, const std::string& message) {
    WriteLine(kLogLevelDebug, kLogLetterDebug, tag, message);
}

void OutputScheduleLog::Info(const std::string& tag, const std::string& message) {
    WriteLine(kLogLevelInfo, kLogLetterInfo, tag, message);
}

void OutputScheduleLog::Warning(const std::string& tag, const std::string& message) {
    WriteLine(kLogLevelWarning, kLogLetterWarning, tag, message);
}

void OutputScheduleLog::Error(const std::string& tag, const std::string& message) {
    WriteLine(kLogLevelError, kLogLetterError, tag, message);
}

void OutputScheduleLog::Fatal(const std::string& tag, const std::string& message) {
    WriteLine(kLogLevelFatal, kLogLetterFatal, tag, message);
}

}  // namespace orvf
