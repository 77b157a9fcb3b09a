#include "foundation/StdoutEcho.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace orvf {

namespace {

class EchoTarget {
public:
    static EchoTarget& Get() {
        // Never destroyed: outputs may still write while the program ends.
        static EchoTarget* echo = new EchoTarget;
        return *echo;
    }

    // lines: how many lines the text holds, as counted when it is dropped.
    void Write(const char* data, std::size_t size, std::uint64_t lines) {
        struct stat status;
        const bool known = ::fstat(STDOUT_FILENO, &status) == 0;
        {
            std::shared_lock<std::shared_mutex> lock(mutex_);
            if (known && IsBoundTo(status)) {
                if (kind_ == kNone && SteadyClock::now() < next_open_) {
                    Dropped(kNothing, lines);
                    return;
                }
                if (kind_ != kNone && pending_.load(std::memory_order_relaxed) == 0) {
                    const Outcome outcome = Put(data, size);
                    if (outcome != kWhole) Dropped(outcome, lines);
                    return;
                }
            }
        }
        std::unique_lock<std::shared_mutex> lock(mutex_);
        if (!known) {
            Dropped(kNothing, lines);
            return;
        }
        if (!IsBoundTo(status)) {
            // What was left out (or cut short) concerns whoever read the
            // previous target only.
            pending_.store(0, std::memory_order_relaxed);
            broken_.store(false, std::memory_order_relaxed);
            Bind(status);
        } else if (kind_ == kNone && SteadyClock::now() >= next_open_) {
            // A reader may have come to the pipe since.
            Bind(status);
        }
        const std::uint64_t pending = pending_.load(std::memory_order_relaxed);
        if (pending > 0) {
            // A line cut short by a partial write is ended first.
            const std::string note = (broken_.load(std::memory_order_relaxed) ? "\n" : "") + std::to_string(pending) +
                                     " lines not echoed\n";
            const Outcome outcome = Put(note.data(), note.size());
            if (outcome != kWhole) {
                Dropped(outcome, lines);
                return;
            }
            pending_.store(0, std::memory_order_relaxed);
            broken_.store(false, std::memory_order_relaxed);
        }
        const Outcome outcome = Put(data, size);
        if (outcome != kWhole) Dropped(outcome, lines);
    }

    std::uint64_t DroppedTotal() const { return dropped_total_.load(std::memory_order_relaxed); }

private:
    using SteadyClock = std::chrono::steady_clock;
    enum Kind { kNone, kFile, kSocket, kOwn };
    enum Outcome { kWhole, kPartial, kNothing };

    static constexpr std::chrono::seconds kOpenRetry{1};

    EchoTarget() = default;

    // Called with the lock held (either way).
    bool IsBoundTo(const struct stat& status) const {
        return bound_ && status.st_dev == device_ && status.st_ino == inode_;
    }

    // Called with the lock held alone.
    void Bind(const struct stat& status) {
        if (own_fd_ >= 0) ::close(own_fd_);
        own_fd_ = -1;
        bound_ = true;
        device_ = status.st_dev;
        inode_ = status.st_ino;
        if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) {
            kind_ = kFile;
        } else if (S_ISSOCK(status.st_mode)) {
            kind_ = kSocket;
        } else {
            own_fd_ = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            kind_ = own_fd_ >= 0 ? kOwn : kNone;
            next_open_ = SteadyClock::now() + kOpenRetry;
        }
    }

    Outcome Put(const char* data, std::size_t size) const {
        if (kind_ == kNone) return kNothing;
        std::size_t done = 0;
        while (done < size) {
            ssize_t written = -1;
            if (kind_ == kFile) {
                written = ::write(STDOUT_FILENO, data + done, size - done);
            } else if (kind_ == kSocket) {
                written = ::send(STDOUT_FILENO, data + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
            } else {
                written = ::write(own_fd_, data + done, size - done);
            }
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) break;
            done += static_cast<std::size_t>(written);
        }
        if (done == size) return kWhole;
        return done == 0 ? kNothing : kPartial;
    }

    void Dropped(Outcome outcome, std::uint64_t lines) {
        pending_.fetch_add(lines, std::memory_order_relaxed);
        if (outcome == kPartial) broken_.store(true, std::memory_order_relaxed);
        dropped_total_.fetch_add(lines, std::memory_order_relaxed);
    }

    std::shared_mutex mutex_;
    // The target, changed only with the lock held alone.
    bool bound_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    Kind kind_ = kNone;
    int own_fd_ = -1;
    SteadyClock::time_point next_open_{};
    // Lines dropped since the last note, and whether a write stopped within
    // a line since; raised with the lock shared, cleared with it alone.
    std::atomic<std::uint64_t> pending_{0};
    std::atomic<bool> broken_{false};
    std::atomic<std::uint64_t> dropped_total_{0};
};

// The calling thread's batch: its lines, and how deep its batches nest.
struct BatchText {
    std::string text;
    std::uint64_t lines = 0;
    int depth = 0;

    void WriteOut() {
        if (lines > 0) EchoTarget::Get().Write(text.data(), text.size(), lines);
        text.clear();
        lines = 0;
    }
};

BatchText& ThreadBatch() {
    thread_local BatchText batch;
    return batch;
}

}  // namespace

StdoutEcho::Batch::Batch() { ++ThreadBatch().depth; }

StdoutEcho::Batch::~Batch() {
    BatchText& batch = ThreadBatch();
    if (--batch.depth > 0) return;
    batch.WriteOut();
    // A burst is rare: its room is not kept.
    std::string().swap(batch.text);
}

void StdoutEcho::Write(const char* data, std::size_t size) {
    BatchText& batch = ThreadBatch();
    if (batch.depth == 0) {
        EchoTarget::Get().Write(data, size, 1);
        return;
    }
    batch.text.append(data, size);
    ++batch.lines;
    if (batch.text.size() >= kBatchLimit) batch.WriteOut();
}

std::uint64_t StdoutEcho::DroppedTotal() { return EchoTarget::Get().DroppedTotal(); }

}  // namespace orvf
