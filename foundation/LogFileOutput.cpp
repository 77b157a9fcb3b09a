#include "foundation/LogFileOutput.h"

#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/LogFileWriter.h"
#include "foundation/LogLevels.h"
#include "foundation/StdoutEcho.h"
#include "foundation/StringUtil.h"
#include "foundation/TimeStamp.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Format.h>
#include <Poco/Path.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace orvf {

namespace {

constexpr auto kTickInterval = std::chrono::milliseconds(500);

// How the time prefix is made: the two formats of the log files have a fast
// path that formats the date and time once per second and thread.
constexpr int kTimeStyleOther = 0;
constexpr int kTimeStyleSeconds = 1;
constexpr int kTimeStyleMillis = 2;

// A shard past this size wakes the tick early, so that a burst of lines
// does not pile up in memory until the next regular tick.
constexpr std::size_t kEarlyTickBytes = 256 * 1024;
// Storage kept between uses by a buffer and by a line's scratch text: a
// burst's larger buffers are given back after their flush.
constexpr std::size_t kKeptCapacity = 64 * 1024;
constexpr std::size_t kKeptScratchCapacity = 64 * 1024;

void Release(std::string& text) {
    if (text.capacity() > kKeptCapacity) {
        std::string().swap(text);
    } else {
        text.clear();
    }
}

template <class T>
void Release(std::vector<T>& items) {
    if (items.capacity() * sizeof(T) > kKeptCapacity) {
        std::vector<T>().swap(items);
    } else {
        items.clear();
    }
}

// Each thread keeps to one shard, handed out in turn.
int ThreadShard(int shard_count) {
    static std::atomic<unsigned> next_thread{0};
    thread_local const unsigned thread_number = next_thread.fetch_add(1, std::memory_order_relaxed);
    return static_cast<int>(thread_number % static_cast<unsigned>(shard_count));
}

// Drops the oldest lines until at most max_bytes remain; the lines dropped.
std::uint64_t TrimFront(std::string& lines, std::size_t max_bytes) {
    if (lines.size() <= max_bytes) return 0;
    const std::size_t cut = lines.size() - max_bytes;
    std::size_t end = lines.find('\n', cut - 1);
    end = end == std::string::npos ? lines.size() : end + 1;
    const std::uint64_t dropped = static_cast<std::uint64_t>(std::count(lines.begin(), lines.begin() + end, '\n'));
    if (end == lines.size()) {
        Release(lines);
    } else {
        lines.erase(0, end);
    }
    return dropped;
}

// The size of the open file; 0 when it cannot be read.
std::uint64_t SizeOf(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// Serialises the writes of all outputs to the I/O error file.
std::mutex& IoErrorFileMutex() {
    static std::mutex mutex;
    return mutex;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void WriteStdout(const std::string& text) { StdoutEcho::Write(text.data(), text.size()); }

int TimeStyleOf(const std::string& format) {
    if (format == kLogTimeFormatMillis) return kTimeStyleMillis;
    if (format == kLogTimeFormatSeconds) return kTimeStyleSeconds;
    return kTimeStyleOther;
}

// Appends the formatted time; the caller's text is left as it was on an
// exception from the formatter.
void AppendTime(std::string& out, int style, const std::string& format) {
    const Poco::Timestamp now = Clock::Now();
    if (style == kTimeStyleOther) {
        out += TimeStamp(now).FormatUtc(format);
        return;
    }
    constexpr Poco::Timestamp::TimeVal kSecond = 1000000;
    const Poco::Timestamp::TimeVal micros = now.epochMicroseconds();
    Poco::Timestamp::TimeVal second = micros / kSecond;
    if (micros % kSecond < 0) --second;
    struct SecondText {
        Poco::Timestamp::TimeVal second = 0;
        bool valid = false;
        std::string text;
    };
    thread_local SecondText cache;
    if (!cache.valid || cache.second != second) {
        cache.text = TimeStamp(Poco::Timestamp(second * kSecond)).FormatUtc(kLogTimeFormatSeconds);
        cache.second = second;
        cache.valid = true;
    }
    out += cache.text;
    if (style == kTimeStyleMillis) {
        const int millis = static_cast<int>((micros - second * kSecond) / 1000);
        const char digits[4] = {'.', static_cast<char>('0' + millis / 100), static_cast<char>('0' + millis / 10 % 10),
                                static_cast<char>('0' + millis % 10)};
        out.append(digits, sizeof digits);
    }
}

}  // namespace

std::uint64_t LogFileOutput::GetUnechoedLineCount() {
    return StdoutEcho::DroppedTotal();
}

LogFileOutput::LogFileOutput(std::shared_ptr<LogFileWriter> writer)
    : timestamp_format_(kLogTimeFormatSeconds),
      time_style_(TimeStyleOf(kLogTimeFormatSeconds)),
      writer_(writer ? std::move(writer) : LogFileWriter::System()) {}

LogFileOutput::~LogFileOutput() {
    StopTimer();
    RequestFlush();
    OnTimer();
}

void LogFileOutput::SetMaxFileSize(std::uint64_t bytes) {
    if (bytes != 0) max_file_size_ = bytes;
}

void LogFileOutput::SetMaxFileSizeText(const std::string& size_text) {
    SetMaxFileSize(static_cast<std::uint64_t>(StringUtil::ToSizeWithUnit(size_text, kDefaultMaxFileSize)));
}

void LogFileOutput::SetMaxRollIndex(int count) {
    max_roll_index_ = count < 1 ? 1 : count;
}

void LogFileOutput::SetLevel(int level) {
    if (level >= kLogLevelVerbose && level <= kLogLevelSilent) level_.store(level);
}

void LogFileOutput::SetLevelUnchecked(int level) {
    level_.store(level);
}

void LogFileOutput::SetBufferedIO(bool buffered) {
    buffered_io_.store(buffered);
}

void LogFileOutput::SetMaxBufferedSize(int bytes) {
    if (bytes > 0) max_buffered_size_ = static_cast<std::size_t>(bytes);
}

void LogFileOutput::SetTimestampFormat(const std::string& format) {
    if (format.empty()) return;
    timestamp_format_ = format;
    time_style_ = TimeStyleOf(format);
}

bool LogFileOutput::IsBufferedIO() const {
    return buffered_io_.load();
}

int LogFileOutput::GetLevel() const {
    return level_.load();
}

std::string LogFileOutput::GetFilePath() const {
    return file_path_;
}

void LogFileOutput::Open(const std::string& path) {
    if (path.empty()) WriteStdout("file_path error not set\n");
    {
        // No tick may run while the output is rebound.
        std::lock_guard<std::mutex> tick(tick_mutex_);
        FileUtil* files = FileUtil::GetInstance();
        dir_path_ = files->GetParentPath(path);
        if (!dir_path_.empty() && dir_path_.back() != '/') dir_path_ += '/';
        file_name_ = files->GetFileName(path);
        file_path_ = path;
        if (!files->Exists(dir_path_) && !files->CreateDirectory(dir_path_, true)) WriteIoErrorFile();
        Release(retained_);
        std::unique_lock<std::mutex> locks[kShards];
        for (int i = 0; i < kShards; ++i) {
            locks[i] = std::unique_lock<std::mutex>(shards_[i].mutex);
            Release(shards_[i].active.text);
            Release(shards_[i].active.entries);
        }
        buffered_bytes_.store(0, std::memory_order_relaxed);
        open_ = true;
    }
    std::lock_guard<std::mutex> timer_lock(timer_mutex_);
    if (!timer_.joinable()) {
        timer_stop_ = false;
        timer_ = std::thread([this] { TimerLoop(); });
    }
}

void LogFileOutput::Write(int level, const std::string& letter, const std::string& tag,
                          const std::string& message) {
    if (level < level_.load(std::memory_order_relaxed)) return;

    // The echo ("name line") and the buffered line share one scratch text.
    thread_local std::string scratch;
    scratch.clear();
    scratch += file_name_;
    scratch += ' ';
    const std::size_t line_start = scratch.size();
    try {
        scratch += '[';
        const std::size_t time_start = scratch.size();
        AppendTime(scratch, time_style_, timestamp_format_);
        if (scratch.size() == time_start) {
            scratch.pop_back();
        } else {
            scratch += " UTC] ";
        }
    } catch (const Poco::Exception& e) {
        const std::string text = e.displayText();
        WriteStdout("LogOutput error " + text + "\n");
        Append(text.data(), text.size());
        return;
    }
    if (!letter.empty()) {
        scratch += '[';
        scratch += letter;
        scratch += "] ";
    }
    if (!tag.empty()) {
        scratch += tag;
        scratch += ' ';
    }
    scratch += message;
    scratch += '\n';

    WriteStdout(scratch);

    if (FileUtil::GetInstance()->IsLogWriteEnable()) {
        Append(scratch.data() + line_start, scratch.size() - line_start);
    }
    if (scratch.capacity() > kKeptScratchCapacity) std::string().swap(scratch);
}

void LogFileOutput::Append(const char* data, std::size_t size) {
    Shard& shard = shards_[ThreadShard(kShards)];
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(shard.mutex);
        if (!open_) return;
        // Numbered under the shard's lock, so that a shard's lines are in
        // order and the tick's swap of all shards is a clean cut.
        const std::uint64_t sequence = next_sequence_.fetch_add(1, std::memory_order_relaxed);
        shard.active.text.append(data, size);
        shard.active.entries.push_back(Entry{sequence, shard.active.text.size()});
        wake = shard.active.text.size() >= kEarlyTickBytes;
    }
    const std::size_t buffered = buffered_bytes_.fetch_add(size, std::memory_order_relaxed) + size;
    if (!buffered_io_.load() || buffered >= max_buffered_size_) MarkDue();
    // A wake-up lost in the race with the timer's wait only delays the tick
    // to its regular time (the line made a flush due as well).
    if (wake && !early_tick_.load() && !early_tick_.exchange(true)) timer_wakeup_.notify_one();
}

void LogFileOutput::MarkDue() {
    if (due_.load(std::memory_order_relaxed) || due_.exchange(true)) return;
    // Taken between the flag and the notify, so the timer cannot miss it
    // between its look at the flag and its wait.
    { std::lock_guard<std::mutex> lock(timer_mutex_); }
    timer_wakeup_.notify_one();
}

void LogFileOutput::RequestFlush() {
    flush_requested_.store(true);
    MarkDue();
}

void LogFileOutput::TickForTest() {
    OnTimer();
}

void LogFileOutput::TimerLoop() {
    std::unique_lock<std::mutex> lock(timer_mutex_);
    auto next = std::chrono::steady_clock::now() + kTickInterval;
    for (;;) {
        // Asleep while no flush can be due: a daemon at rest wakes for its
        // lines, not twice a second per log file.
        timer_wakeup_.wait(lock, [this] {
            return timer_stop_ || early_tick_.load() || due_.load() || keep_ticking_.load();
        });
        if (timer_stop_) break;
        // Lines that made a flush due go out at the next tick of the 500 ms
        // schedule, together with those that follow them.
        timer_wakeup_.wait_until(lock, next, [this] { return timer_stop_ || early_tick_.load(); });
        if (timer_stop_) break;
        early_tick_.store(false);
        due_.store(false);
        lock.unlock();
        OnTimer();
        lock.lock();
        // Early ticks leave the regular schedule as it is.
        const auto now = std::chrono::steady_clock::now();
        if (next <= now) next += ((now - next) / kTickInterval + 1) * kTickInterval;
    }
}

void LogFileOutput::StopTimer() {
    {
        std::lock_guard<std::mutex> lock(timer_mutex_);
        timer_stop_ = true;
    }
    timer_wakeup_.notify_all();
    if (timer_.joinable()) timer_.join();
}

// Called with every shard's lock held.
bool LogFileOutput::IsFlushDue() {
    if (flush_requested_.exchange(false)) return true;
    if (!buffered_io_.load()) return true;
    std::size_t buffered = 0;
    for (const Shard& shard : shards_) buffered += shard.active.text.size();
    return buffered >= max_buffered_size_;
}

void LogFileOutput::MergeFlushing(std::string& out) {
    std::size_t next[kShards] = {};
    std::size_t start[kShards] = {};
    for (;;) {
        int best = -1;
        for (int i = 0; i < kShards; ++i) {
            const std::vector<Entry>& entries = shards_[i].flushing.entries;
            if (next[i] < entries.size() &&
                (best < 0 || entries[next[i]].sequence < shards_[best].flushing.entries[next[best]].sequence)) {
                best = i;
            }
        }
        if (best < 0) return;
        const Lines& lines = shards_[best].flushing;
        const std::size_t end = lines.entries[next[best]].end;
        out.append(lines.text, start[best], end - start[best]);
        start[best] = end;
        ++next[best];
    }
}

void LogFileOutput::OnTimer() {
    std::lock_guard<std::mutex> tick(tick_mutex_);
    // While log writes are off the ticks go on, so that what is buffered goes
    // out soon after they are on again.
    if (!FileUtil::GetInstance()->IsLogWriteEnable() && !flush_requested_.load()) {
        keep_ticking_.store(true);
        return;
    }
    keep_ticking_.store(false);

    // Swap every shard at once: writers go on filling empty active lines,
    // and the flushing lines are touched only here until the next tick.
    {
        std::unique_lock<std::mutex> locks[kShards];
        for (int i = 0; i < kShards; ++i) locks[i] = std::unique_lock<std::mutex>(shards_[i].mutex);
        // Lines that wait for the file make every tick a flush.
        const bool due = IsFlushDue();
        if (!open_ || (!due && retained_.empty())) {
            keep_ticking_.store(!retained_.empty());
            return;
        }
        for (Shard& shard : shards_) {
            std::swap(shard.active, shard.flushing);
        }
        buffered_bytes_.store(0, std::memory_order_relaxed);
    }
    MergeFlushing(merged_);
    for (Shard& shard : shards_) {
        Release(shard.flushing.text);
        Release(shard.flushing.entries);
    }
    if (merged_.empty() && retained_.empty()) return;

    // What waits goes first, then the new lines, in one text.
    retained_ += merged_;
    Release(merged_);
    std::size_t written = 0;
    if (PrepareTarget()) {
        // Lines dropped while the file could not be written: a line before
        // the rest says how many.
        std::size_t note_size = 0;
        if (dropped_lines_ > 0) {
            std::string note;
            note += '[';
            AppendTime(note, time_style_, timestamp_format_);
            note += " UTC] ";
            note += std::to_string(dropped_lines_) + " log lines dropped while the file could not be written\n";
            note_size = note.size();
            retained_.insert(0, note);
        }
        written = WriteLines(retained_);
        if (written >= note_size) {
            dropped_lines_ = 0;
        } else {
            // Not written: the count waits, not the note.
            retained_.erase(0, note_size);
            written = 0;
        }
    }
    if (written == retained_.size()) {
        Release(retained_);
        return;
    }
    retained_.erase(0, written);
    TrimRetained();
    // Lines kept after a failed flush are tried again at every tick.
    keep_ticking_.store(true);
}

void LogFileOutput::TrimRetained() {
    dropped_lines_ += TrimFront(retained_, kMaxRetainedBytes);
}

bool LogFileOutput::PrepareTarget() {
    FileUtil* files = FileUtil::GetInstance();
    if (!files->Exists(dir_path_) && !files->CreateDirectory(dir_path_, true)) {
        WriteIoErrorFile();
        return false;
    }
    if (!files->CanWrite(dir_path_) && !files->SetWritable(dir_path_, true)) {
        WriteIoErrorFile();
        return false;
    }
    if (!files->Exists(file_path_) && !files->CreateFile(file_path_)) {
        WriteIoErrorFile();
        return false;
    }
    return true;
}

// The file size is read once per file and then counted here: a line goes to
// the current file when size + pending chunk + line stays within the maximum.
std::size_t LogFileOutput::WriteLines(const std::string& lines) {
    int fd = ::open(file_path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        WriteFailed();
        return 0;
    }
    std::uint64_t file_size = SizeOf(fd);
    std::size_t done = 0;  // bytes of lines in the file
    std::size_t start = 0;
    while (start < lines.size()) {
        std::size_t end = lines.find('\n', start);
        end = end == std::string::npos ? lines.size() : end + 1;
        if (file_size + (start - done) + (end - start) > max_file_size_) {
            if (!WriteChunk(fd, lines.data() + done, start - done, file_size, done)) break;
            ::close(fd);
            Roll(file_name_);
            fd = ::open(file_path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0) {
                WriteFailed();
                return done;
            }
            file_size = SizeOf(fd);
        }
        start = end;
    }
    if (start == lines.size()) WriteChunk(fd, lines.data() + done, start - done, file_size, done);
    ::close(fd);
    return done;
}

bool LogFileOutput::WriteChunk(int fd, const char* data, std::size_t size, std::uint64_t& file_size,
                               std::size_t& done) {
    if (size == 0) return true;
    if (broken_line_) {
        // The file ends in part of a line: the next lines start on their own.
        if (writer_->Write(fd, "\n", 1) != 1) {
            WriteFailed();
            return false;
        }
        broken_line_ = false;
        ++file_size;
    }
    std::size_t written = 0;
    while (written < size) {
        const ssize_t count = writer_->Write(fd, data + written, size - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        written += static_cast<std::size_t>(count);
    }
    if (written == size) {
        file_size += size;
        done += size;
        io_error_reported_.store(false);
        return true;
    }
    // Only whole lines stay in the file: a line it took part of is cut off
    // and written again whole, with the lines after it.
    std::size_t whole = 0;
    for (std::size_t i = written; i > 0; --i) {
        if (data[i - 1] == '\n') {
            whole = i;
            break;
        }
    }
    if (written > whole && ::ftruncate(fd, static_cast<off_t>(file_size + whole)) != 0) broken_line_ = true;
    file_size += whole;
    done += whole;
    WriteFailed();
    return false;
}

void LogFileOutput::WriteFailed() {
    if (!io_error_reported_.load()) WriteStdout("log_file error " + file_path_ + "\n");
    WriteIoErrorFile();
}

void LogFileOutput::Roll(const std::string& name) {
    FileUtil* files = FileUtil::GetInstance();
    for (int i = max_roll_index_; i >= 1; --i) {
        const std::string source = i == 1 ? name : Poco::format("%s.%d", name, i - 1);
        if (!files->Exists(dir_path_ + source)) continue;
        const bool renamed = files->RenameFile(dir_path_ + source, dir_path_ + Poco::format("%s.%d", name, i));
        if (i == 1 && renamed && !files->CreateFile(file_path_)) WriteIoErrorFile();
    }
}

void LogFileOutput::WriteIoErrorFile() {
    if (io_error_reported_.load()) return;
    const std::string error_path = FileUtil::GetLogIoErrorFilePath();
    std::lock_guard<std::mutex> lock(IoErrorFileMutex());
    try {
        std::string line;
        line += '[';
        AppendTime(line, time_style_, timestamp_format_);
        if (line.size() == 1) {
            line.clear();
        } else {
            line += " UTC] ";
        }
        line += file_path_;
        line += '\n';

        int fd = ::open(error_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 && errno == ENOENT) {
            // Only a relocated root can lack the folder; make it quietly.
            Poco::File(Poco::Path(error_path).parent()).createDirectories();
            fd = ::open(error_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        }
        if (fd < 0) return;
        bool written = WriteAll(fd, line.data(), line.size());
        if (::close(fd) != 0) written = false;
        if (!written) {
            WriteStdout("log_file error " + error_path + "\n");
            return;
        }
        io_error_reported_.store(true);
    } catch (const Poco::Exception& e) {
        WriteStdout("log_file write error " + error_path + " " + e.displayText() + "\n");
    }
}

}  // namespace orvf
