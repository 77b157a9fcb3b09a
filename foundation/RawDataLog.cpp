#include "foundation/RawDataLog.h"

#include "foundation/FileUtil.h"
#include "foundation/FoundationSettings.h"
#include "foundation/LogFileSlot.h"
#include "foundation/LogLevels.h"
#include "foundation/StringUtil.h"

#include <atomic>

namespace orvf {

namespace {

const std::string kRawDataLogFileName = "RawData.log";
constexpr std::int32_t kInBit = 0x1;
constexpr std::int32_t kOutBit = 0x2;

// Never destroyed, so that lines logged while the process exits stay safe.
LogFileSlot& Slot() {
    static LogFileSlot* slot = new LogFileSlot;
    return *slot;
}

std::atomic<bool> in_enabled{false};
std::atomic<bool> out_enabled{false};

void WriteDump(bool in, const std::string& device_id, const unsigned char* data, std::int32_t length) {
    if (!(in ? in_enabled : out_enabled).load() || !Slot().IsOpen()) return;
    const std::string message =
        "[" + device_id + (in ? "] [IN] [" : "] [OUT] [") + StringUtil::ToHexDump(data, length) + "]";
    Slot().Write(kLogLevelInfo, kLogLetterInfo, "", message);
}

}  // namespace

void RawDataLog::Init() {
    const FoundationSettings::Values settings = FoundationSettings::Get();
    LogFileConfig config;
    config.path = FileUtil::GetInstance()->GetLogDirPath() + "/" + kRawDataLogFileName;
    config.max_file_size = settings.raw_data_log_max_file_size;
    config.max_roll_index = settings.raw_data_log_max_roll_index;
    config.level = kLogLevelInfo;
    config.buffered_io = settings.enable_log_buffered_io;
    config.max_buffered_size = settings.logger_log_max_buffered_size;
    Slot().Open(config);
    // The direction bits are read once, when the file opens.
    const std::int32_t bits = settings.enable_raw_data_log;
    in_enabled = (bits & kInBit) != 0;
    out_enabled = (bits & kOutBit) != 0;
}

void RawDataLog::Close() {
    in_enabled = false;
    out_enabled = false;
    Slot().Close();
}

void RawDataLog::Flush() { Slot().Flush(); }

void RawDataLog::WriteIn(const std::string& device_id, const unsigned char* data, std::int32_t length) {
    WriteDump(true, device_id, data, length);
}

void RawDataLog::WriteOut(const std::string& device_id, const unsigned char* data, std::int32_t length) {
    WriteDump(false, device_id, data, length);
}

}  // namespace orvf
