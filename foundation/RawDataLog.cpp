#include "foundation/RawDataLog.h"

#include "foundation/FileUtil.h"
#include "foundation/LogFileOutput.h"
#include "foundation/LogLevels.h"
#include "foundation/StringUtil.h"
#include "settings/LoggerSettingXmlManager.h"

#include <memory>
#include <mutex>
#include <shared_mutex>

namespace orvf {

namespace {

const std::string kRawDataLogFileName = "RawData.log";
constexpr std::int32_t kInBit = 0x1;
constexpr std::int32_t kOutBit = 0x2;

// Same locking as LoggerLog's: shared per line, exclusive only to swap.
struct RawDataLogState {
    std::shared_mutex mutex;
    LogFileOutput* output = nullptr;
    bool in_enabled = false;
    bool out_enabled = false;
};

RawDataLogState& State() {
    static RawDataLogState* state = new RawDataLogState;
    return *state;
}

void WriteDump(bool in, const std::string& device_id, const unsigned char* data, std::int32_t length) {
    RawDataLogState& state = State();
    std::shared_lock<std::shared_mutex> lock(state.mutex);
    if (state.output == nullptr || !(in ? state.in_enabled : state.out_enabled)) return;
    const std::string message =
        "[" + device_id + (in ? "] [IN] [" : "] [OUT] [") + StringUtil::ToHexDump(data, length) + "]";
    state.output->Write(kLogLevelInfo, kLogLetterInfo, "", message);
}

}  // namespace

void RawDataLog::Init() {
    Close();
    FileUtil* files = FileUtil::GetInstance();
    LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
    const std::string dir = files->GetLogDirPath();
    if (!files->Exists(dir)) files->CreateDirectory(dir, true);

    auto output = std::make_unique<LogFileOutput>();
    output->SetMaxFileSizeText(settings->GetRawDataLogMaxFileSize());
    output->SetMaxRollIndex(settings->GetRawDataLogMaxRollIndex());
    output->SetLevel(kLogLevelInfo);
    output->SetBufferedIO(settings->IsEnableLogBufferedIO());
    output->SetMaxBufferedSize(settings->GetLoggerLogMaxBufferedSize());
    output->Open(dir + "/" + kRawDataLogFileName);
    const std::int32_t bits = settings->GetEnableRawDataLog();

    RawDataLogState& state = State();
    std::unique_lock<std::shared_mutex> lock(state.mutex);
    state.output = output.release();
    state.in_enabled = (bits & kInBit) != 0;
    state.out_enabled = (bits & kOutBit) != 0;
}

void RawDataLog::Close() {
    std::unique_ptr<LogFileOutput> output;
    {
        RawDataLogState& state = State();
        std::unique_lock<std::shared_mutex> lock(state.mutex);
        output.reset(state.output);
        state.output = nullptr;
        state.in_enabled = false;
        state.out_enabled = false;
    }
    // The destructor writes what is still buffered, outside the lock.
}

void RawDataLog::Flush() {
    RawDataLogState& state = State();
    std::shared_lock<std::shared_mutex> lock(state.mutex);
    if (state.output != nullptr && state.output->IsBufferedIO()) state.output->RequestFlush();
}

void RawDataLog::WriteIn(const std::string& device_id, const unsigned char* data, std::int32_t length) {
    WriteDump(true, device_id, data, length);
}

void RawDataLog::WriteOut(const std::string& device_id, const unsigned char* data, std::int32_t length) {
    WriteDump(false, device_id, data, length);
}

}  // namespace orvf
