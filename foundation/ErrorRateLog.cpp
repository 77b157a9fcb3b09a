#include "foundation/ErrorRateLog.h"

#include "foundation/FileUtil.h"
#include "foundation/LogFileOutput.h"
#include "foundation/LogLevels.h"
#include "foundation/TimeStamp.h"
#include "settings/LoggerSettingXmlManager.h"

#include <cstdio>
#include <mutex>
#include <shared_mutex>

namespace orvf {

namespace {

const std::string kErrorRateLogFileName = "ErrorRate.log";

// Same locking as LoggerLog's: shared per line, exclusive only to swap.
struct ErrorRateLogState {
    std::shared_mutex mutex;
    LogFileOutput* output = nullptr;
};

ErrorRateLogState& State() {
    static ErrorRateLogState* state = new ErrorRateLogState;
    return *state;
}

std::string FormatRate(float rate) {
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%f", static_cast<double>(rate));
    if (length < 0) return std::string();
    if (static_cast<std::size_t>(length) < sizeof text) return std::string(text, static_cast<std::size_t>(length));
    // Very large rates do not fit the short buffer.
    std::string longer(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(&longer[0], longer.size(), "%f", static_cast<double>(rate));
    longer.resize(static_cast<std::size_t>(length));
    return longer;
}

}  // namespace

void ErrorRateLog::Init() {
    Close();
    FileUtil* files = FileUtil::GetInstance();
    LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
    const std::string dir = files->GetLogDirPath();
    if (!files->Exists(dir)) files->CreateDirectory(dir, true);

    auto output = std::make_unique<LogFileOutput>();
    output->SetMaxFileSizeText(settings->GetErrorRateLogMaxFileSize());
    output->SetMaxRollIndex(settings->GetErrorRateLogMaxRollIndex());
    output->SetLevel(kLogLevelInfo);
    output->SetBufferedIO(settings->IsEnableLogBufferedIO());
    output->SetMaxBufferedSize(settings->GetLoggerLogMaxBufferedSize());
    output->Open(dir + "/" + kErrorRateLogFileName);

    ErrorRateLogState& state = State();
    std::unique_lock<std::shared_mutex> lock(state.mutex);
    state.output = output.release();
}

void ErrorRateLog::Close() {
    std::unique_ptr<LogFileOutput> output;
    {
        ErrorRateLogState& state = State();
        std::unique_lock<std::shared_mutex> lock(state.mutex);
        output.reset(state.output);
        state.output = nullptr;
    }
    // The destructor writes what is still buffered, outside the lock.
}

void ErrorRateLog::Flush() {
    ErrorRateLogState& state = State();
    std::shared_lock<std::shared_mutex> lock(state.mutex);
    if (state.output != nullptr && state.output->IsBufferedIO()) state.output->RequestFlush();
}

void ErrorRateLog::Write(const std::string& physical_id, float error_rate, float system_error_rate) {
    ErrorRateLogState& state = State();
    std::shared_lock<std::shared_mutex> lock(state.mutex);
    if (state.output == nullptr) return;
    const std::string message = "PhId:[" + physical_id + "] ErrRate:[" + FormatRate(error_rate) +
                                "] SystemErrRate:[" + FormatRate(system_error_rate) + "]";
    state.output->Write(kLogLevelInfo, kLogLetterInfo, "", message);
}

void ErrorRateLog::Write(const std::string& physical_id, const TimeStamp&, float error_rate,
                         float system_error_rate) {
    Write(physical_id, error_rate, system_error_rate);
}

void ErrorRateLog::Write(const std::string& physical_id, const std::shared_ptr<TimeStamp>&, float error_rate,
                         float system_error_rate) {
    Write(physical_id, error_rate, system_error_rate);
}

}  // namespace orvf
