/*
 * Keeps at most one open log file behind a shared lock, with its threshold in an atomic that
 * Accepts reads without locking. Open finishes building an output before Swap publishes it;
 * writers hold the lock shared, so the output they use cannot be destroyed under them.
 */
#include "foundation/LogFileSlot.h"

#include "foundation/FileUtil.h"
#include "foundation/LogFileOutput.h"

#include <limits>
#include <mutex>

namespace orvf {

LogFileSlot::LogFileSlot() = default;

LogFileSlot::~LogFileSlot() { Close(); }

void LogFileSlot::Open(const LogFileConfig& config) {
    // The old output writes its buffered lines before the new one opens, perhaps on the same path.
    // Lines logged until the Swap below are dropped.
    Close();
    const std::string dir = FileUtil::GetParentPath(config.path);
    if (!dir.empty() && !FileUtil::Exists(dir)) FileUtil::CreateDirectory(dir, true);

    auto output = std::make_unique<LogFileOutput>();
    output->SetMaxFileSizeText(config.max_file_size);
    output->SetMaxRollIndex(config.max_roll_index);
    output->SetLevel(config.level);
    output->SetBufferedIO(config.buffered_io);
    // The config's default of 0 is ignored there, leaving the output's own 8192 bytes.
    output->SetMaxBufferedSize(config.max_buffered_size);
    if (!config.timestamp_format.empty()) output->SetTimestampFormat(config.timestamp_format);
    output->Open(config.path);
    Swap(std::move(output));
}

void LogFileSlot::Close() {
    // The previous output is destroyed here, outside the lock.
    Swap(nullptr);
}

// Hands back the previous output, so that it is destroyed in the caller after the lock is
// released.
std::unique_ptr<LogFileOutput> LogFileSlot::Swap(std::unique_ptr<LogFileOutput> output) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    output_.swap(output);
    // Read back from the output, which ignores a configured level outside 0 to 6.
    threshold_.store(output_ ? output_->GetLevel() : std::numeric_limits<int>::max());
    return output;
}

void LogFileSlot::Flush() const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    if (output_ && output_->IsBufferedIO()) output_->RequestFlush();
}

void LogFileSlot::SetLevel(int level) const {
    // Held across both updates: a Close in between would leave a finite threshold with no output.
    std::shared_lock<std::shared_mutex> lock(mutex_);
    if (!output_) return;
    output_->SetLevelUnchecked(level);
    threshold_.store(level);
}

std::string LogFileSlot::GetFilePath() const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return output_ ? output_->GetFilePath() : std::string();
}

bool LogFileSlot::Accepts(int level) const { return level >= threshold_.load(std::memory_order_relaxed); }

bool LogFileSlot::IsOpen() const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return output_ != nullptr;
}

void LogFileSlot::Write(int level, const std::string& letter, const std::string& tag,
                        const std::string& message) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    if (output_) output_->Write(level, letter, tag, message);
}

}  // namespace orvf
