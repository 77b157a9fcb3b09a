/*
 * Formats the error rates of a device as one text line and hands it to a single log file slot
 * shared by the whole process. Init fills the slot's configuration from the settings and opens it;
 * until then Write returns early. The overloads that take a time end in the plain Write, so one
 * place decides the line's layout.
 */
#include "foundation/ErrorRateLog.h"

#include "foundation/FileUtil.h"
#include "foundation/FoundationSettings.h"
#include "foundation/LogFileSlot.h"
#include "foundation/LogLevels.h"
#include "foundation/TimeStamp.h"

#include <cstdio>

namespace orvf {

namespace {

const std::string kErrorRateLogFileName = "ErrorRate.log";

// Never destroyed, so that lines logged while the process exits stay safe.
LogFileSlot& Slot() {
    static LogFileSlot* slot = new LogFileSlot;
    return *slot;
}

std::string FormatRate(float rate) {
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%f", static_cast<double>(rate));
    if (length < 0) return std::string();
    // snprintf returns the length without the terminator, so 63 characters still fit in the 64
    // bytes and 64 would be cut.
    if (static_cast<std::size_t>(length) < sizeof text) return std::string(text, static_cast<std::size_t>(length));
    // Very large rates do not fit the short buffer.
    std::string longer(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(&longer[0], longer.size(), "%f", static_cast<double>(rate));
    // Takes off the extra byte that gave snprintf room for its terminator.
    longer.resize(static_cast<std::size_t>(length));
    return longer;
}

}  // namespace

void ErrorRateLog::Init() {
    const FoundationSettings::Values settings = FoundationSettings::Get();
    LogFileConfig config;
    // Asking for the log folder settles the data root if nothing did before, so this call may run
    // the write test on the card.
    config.path = FileUtil::GetInstance()->GetLogDirPath() + "/" + kErrorRateLogFileName;
    config.max_file_size = settings.error_rate_log_max_file_size;
    config.max_roll_index = settings.error_rate_log_max_roll_index;
    config.level = kLogLevelInfo;
    config.buffered_io = settings.enable_log_buffered_io;
    config.max_buffered_size = settings.logger_log_max_buffered_size;
    Slot().Open(config);
}

void ErrorRateLog::Close() { Slot().Close(); }
void ErrorRateLog::Flush() { Slot().Flush(); }

void ErrorRateLog::Write(const std::string& physical_id, float error_rate, float system_error_rate) {
    if (!Slot().IsOpen()) return;
    const std::string message = "PhId:[" + physical_id + "] ErrRate:[" + FormatRate(error_rate) +
                                "] SystemErrRate:[" + FormatRate(system_error_rate) + "]";
    Slot().Write(kLogLevelInfo, kLogLetterInfo, "", message);
}
void ErrorRateLog::Write(const std::string& physical_id, const TimeStamp&, float error_rate,
                         float system_error_rate) {
    Write(physical_id, error_rate, system_error_rate);
}

// The pointer is never dereferenced, so a null time is accepted here.
void ErrorRateLog::Write(const std::string& physical_id, const std::shared_ptr<TimeStamp>&, float error_rate,
                         float system_error_rate) {
    Write(physical_id, error_rate, system_error_rate);
}

}  // namespace orvf
