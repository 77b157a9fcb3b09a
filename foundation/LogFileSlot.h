#pragma once

#include <atomic>
#include <climits>
#include <memory>
#include <shared_mutex>
#include <string>

namespace orvf {

class LogFileOutput;

// What one log file is opened with.
struct LogFileConfig {
    std::string path;
    std::string max_file_size;  // size text such as "500KB"
    int max_roll_index = 1;
    int level = 1;
    bool buffered_io = true;
    int max_buffered_size = 0;
    std::string timestamp_format;  // empty keeps the output's default
};

// The open log file behind one static facade. Writers hold the lock shared
// for the length of one line; Open and Close hold it exclusively only to swap
// the pointer, never while an output is built or destroyed (both may log
// through a facade, and a destructor writes what is still buffered).
class LogFileSlot {
public:
    LogFileSlot();
    LogFileSlot(const LogFileSlot&) = delete;
    LogFileSlot& operator=(const LogFileSlot&) = delete;
    virtual ~LogFileSlot();

    // Creates the file's folder when missing, opens the output and puts it in
    // place of the previous one (which is closed).
    void Open(const LogFileConfig& config);
    void Close();
    // Asks for a flush at the next tick, when the output buffers its lines.
    void Flush() const;
    // Run-time threshold change, taken as given.
    void SetLevel(int level) const;
    // Empty while not open.
    std::string GetFilePath() const;
    bool IsOpen() const;
    // Whether a line of the level would be written: open, and at or above
    // the threshold. Without a lock: every decoded value asks.
    bool Accepts(int level) const;
    void Write(int level, const std::string& letter, const std::string& tag, const std::string& message) const;

private:
    std::unique_ptr<LogFileOutput> Swap(std::unique_ptr<LogFileOutput> output);

    mutable std::shared_mutex mutex_;
    std::unique_ptr<LogFileOutput> output_;
    // The output's threshold, INT_MAX while none is open; set with it.
    mutable std::atomic<int> threshold_{INT_MAX};
};

}  // namespace orvf
