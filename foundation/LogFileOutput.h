#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvf {

class LogFileWriter;

// One rolling text log file.
//
// Writers on any thread hand in finished pieces; the line is built and echoed
// to standard output on the caller's thread (one write per line, so lines of
// different threads never interleave) and appended to an in-memory buffer
// under a short lock. The echo never blocks: a line that standard output
// cannot take whole at once (a pipe nobody reads, a reader gone) is dropped
// and counted, and a note "N lines not echoed" follows once lines go out
// again; the file still gets every line. A 500 ms tick on the output's own thread moves the
// buffered lines to the file, rolling it by size (name, name.1 .. name.N);
// the thread sleeps while no flush is due. Callers never wait on file I/O.
//
// The buffer is split into shards, each thread appending to its own, so
// that threads logging at once do not queue on one lock; every line takes a
// sequence number and the tick writes all shards' lines in that order. The
// tick swaps all shards at once (holding every shard's lock), so each flush
// holds exactly the lines numbered before it. A shard that grows past 256 KiB
// wakes the tick early.
//
// Configure (the Set... operations) before Open; Write, RequestFlush and
// SetLevelUnchecked may then be called from any thread.
//
// A flush that the file does not take whole (a full card, a failing write)
// loses nothing: a line the file took only part of is cut off the file
// again, and that line and every one after it are kept, in order, with the
// lines that come meanwhile, and written by the next tick that can (the
// ticks go on every 500 ms while lines wait). When the part cannot be cut
// off, the kept lines start on a new line. What waits is held to
// kMaxRetainedBytes, the oldest going first, and a line saying how many went
// comes before the rest.
//
// No lock of this class is held while FileUtil is called, because FileUtil
// reports its failures through the log facade, which may lead back here.
class LogFileOutput {
public:
    // writer: how the file is written (write(2) when none is given).
    explicit LogFileOutput(std::shared_ptr<LogFileWriter> writer = nullptr);
    // Stops the tick thread, then writes what is still buffered.
    virtual ~LogFileOutput();

    LogFileOutput(const LogFileOutput&) = delete;
    LogFileOutput& operator=(const LogFileOutput&) = delete;

    // 0 is ignored.
    void SetMaxFileSize(std::uint64_t bytes);
    // A size text such as "500KB" (StringUtil::ToSizeWithUnit); 10 MiB when
    // it cannot be read.
    void SetMaxFileSizeText(const std::string& size_text);
    // Below 1 counts as 1.
    void SetMaxRollIndex(int count);
    // Only 0 to 6 are taken; 6 lets no line through.
    void SetLevel(int level);
    // Any value (the run-time level change).
    void SetLevelUnchecked(int level);
    void SetBufferedIO(bool buffered);
    // 0 or less is ignored.
    void SetMaxBufferedSize(int bytes);
    // Poco date-time format of the time prefix; "" is ignored.
    void SetTimestampFormat(const std::string& format);

    // Binds the output to its file (creating the folder when needed) and
    // starts the 500 ms tick.
    void Open(const std::string& path);
    // One line: "[time UTC] [letter] tag message\n", each prefix left out when
    // its text is empty. A level below the threshold does nothing; any other
    // line is echoed to standard output ("name line") and buffered when log
    // writing is enabled and the output is open.
    void Write(int level, const std::string& letter, const std::string& tag, const std::string& message);
    // The next tick writes the buffer whatever its size, even while log
    // writing is disabled.
    void RequestFlush();

    bool IsBufferedIO() const;
    int GetLevel() const;
    std::string GetFilePath() const;

    // Lines (of all outputs) that standard output could not take and that
    // were therefore not echoed, since the program started.
    static std::uint64_t GetUnechoedLineCount();

    // Runs one tick on the calling thread (tests drive the flush with it
    // instead of waiting for the timer).
    void TickForTest();

    // Retained lines (kept while the file cannot be written) are capped at
    // this many bytes; the oldest go first.
    static constexpr std::size_t kMaxRetainedBytes = 1024 * 1024;
    static constexpr std::int32_t kDefaultMaxFileSize = 10485760;

private:
    static constexpr int kShards = 8;

    struct Entry {
        std::uint64_t sequence;
        std::size_t end;  // end offset of the line in its shard's text
    };
    // Lines back to back, with the sequence number and end of each.
    struct Lines {
        std::string text;
        std::vector<Entry> entries;
    };
    struct alignas(64) Shard {
        std::mutex mutex;
        Lines active;    // writers append here, under mutex
        Lines flushing;  // the tick's, between its swap and its write
    };

    void Append(const char* data, std::size_t size);
    // Every shard's flushing lines in sequence order.
    void MergeFlushing(std::string& out);
    void TimerLoop();
    void OnTimer();
    bool IsFlushDue();
    bool PrepareTarget();
    // Writes the lines into the file, rolling it by size; the bytes from the
    // front of the lines that are now in the file (whole lines only).
    std::size_t WriteLines(const std::string& lines);
    // One chunk of whole lines onto the open file, of file_size bytes; on a
    // failure the bytes of whole lines written, and any part of a line
    // written is cut off again. True when all of it went.
    bool WriteChunk(int fd, const char* data, std::size_t size, std::uint64_t& file_size, std::size_t& done);
    // A write failed: told once per run of failures.
    void WriteFailed();
    // Holds what waits to the bound, noting how many lines went.
    void TrimRetained();
    void Roll(const std::string& name);
    void WriteIoErrorFile();
    void StopTimer();
    // Wakes the timer for a flush that is due.
    void MarkDue();

    Shard shards_[kShards];
    std::atomic<std::uint64_t> next_sequence_{0};
    // Written with every shard's lock held, read with any one of them.
    bool open_ = false;

    // Configuration, fixed once Open has run (level_ excepted).
    std::string timestamp_format_;
    int time_style_;
    std::string dir_path_;
    std::string file_path_;
    std::string file_name_;
    std::atomic<int> level_{1};
    std::atomic<bool> buffered_io_{true};
    std::size_t max_buffered_size_ = 8192;
    int max_roll_index_ = 1;
    std::uint64_t max_file_size_ = kDefaultMaxFileSize;

    std::atomic<bool> flush_requested_{false};
    std::atomic<bool> io_error_reported_{false};

    // Serialises ticks (timer thread, destructor, tests) and owns retained_,
    // merged_ and the shards' flushing lines.
    std::mutex tick_mutex_;
    // Lines of failed flushes, written first by the next successful one.
    std::string retained_;
    std::string merged_;
    // Lines dropped from retained_ to hold its bound, not yet noted.
    std::uint64_t dropped_lines_ = 0;
    // The file ends in part of a line that could not be cut off.
    bool broken_line_ = false;
    const std::shared_ptr<LogFileWriter> writer_;

    std::mutex timer_mutex_;
    std::condition_variable timer_wakeup_;
    bool timer_stop_ = false;
    std::atomic<bool> early_tick_{false};
    // A flush is due (a line without buffering, a full buffer, a request):
    // the timer wakes for it; without one it sleeps until a line comes.
    std::atomic<bool> due_{false};
    // The timer keeps its schedule even when nothing is due: log writes are
    // off, or lines of a failed flush wait to be written.
    std::atomic<bool> keep_ticking_{false};
    // Bytes in the active lines of every shard.
    std::atomic<std::size_t> buffered_bytes_{0};
    std::thread timer_;
};

}  // namespace orvf
