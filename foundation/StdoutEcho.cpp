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
        const Kind kind = kind_.load(std::memory_order_acquire);
        if (pending_.load(std::memory_order_relaxed) == 0) {
            if (kind == kFile || kind == kSocket) {
                // Descriptor 1 itself, written in one call per line: no
                // other writer can cut into the line, so no lock.
                const Outcome outcome = Put(kind, data, size);
                if (outcome != kWhole) Failed(outcome, lines);
                return;
            }
            if (kind == kOwn) {
                bool rebound = false;
                Outcome outcome = kWhole;
                {
                    // Our own descriptor: a rebind may close it meanwhile.
                    std::shared_lock<std::shared_mutex> lock(mutex_);
                    if (kind_.load(std::memory_order_relaxed) != kOwn) {
                        rebound = true;
                    } else {
                        outcome = Put(kOwn, data, size);
                        if (outcome != kWhole) Dropped(outcome, lines);
                    }
                }
                if (!rebound) {
                    if (outcome != kWhole) CheckTarget();
                    return;
                }
                // Rebound while we looked: written the slow way below.
            }
        }
        if (kind == kNone && SteadyNanos() < next_open_.load(std::memory_order_relaxed)) {
            // Nothing to write to before the next look.
            Dropped(kNothing, lines);
            return;
        }
        WriteAlone(data, size, lines);
    }

    // Looks at descriptor 1 again (it was redirected).
    void Rebind() {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        struct stat status;
        if (::fstat(STDOUT_FILENO, &status) != 0) {
            Unbind();
            return;
        }
        if (!IsBoundTo(status)) ForgetPending();
        Bind(status);
    }

    std::uint64_t DroppedTotal() const { return dropped_total_.load(std::memory_order_relaxed); }

private:
    using SteadyClock = std::chrono::steady_clock;
    enum Kind { kUnbound, kNone, kFile, kSocket, kOwn };
    enum Outcome { kWhole, kPartial, kNothing };

    static constexpr std::chrono::seconds kOpenRetry{1};

    EchoTarget() = default;

    static std::int64_t SteadyNanos() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch()).count();
    }

    // The note of dropped lines goes first, or anything at all needs the
    // target changed: done with the lock held alone.
    void WriteAlone(const char* data, std::size_t size, std::uint64_t lines) {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        const Kind kind = kind_.load(std::memory_order_relaxed);
        if (kind == kUnbound || (kind == kNone && SteadyNanos() >= next_open_.load(std::memory_order_relaxed))) {
            // The first line, or a reader may have come to the pipe since.
            struct stat status;
            if (::fstat(STDOUT_FILENO, &status) != 0) {
                Unbind();
                Dropped(kNothing, lines);
                return;
            }
            if (!IsBoundTo(status)) ForgetPending();
            Bind(status);
        }
        if (kind_.load(std::memory_order_relaxed) == kNone) {
            Dropped(kNothing, lines);
            return;
        }
        const std::uint64_t pending = pending_.load(std::memory_order_relaxed);
        if (pending > 0) {
            // A line cut short by a partial write is ended first.
            const bool broken = broken_.exchange(false, std::memory_order_relaxed);
            const std::string note = (broken ? "\n" : "") + std::to_string(pending) + " lines not echoed\n";
            const Outcome outcome = Put(kind_.load(std::memory_order_relaxed), note.data(), note.size());
            if (outcome != kWhole) {
                if (broken) broken_.store(true, std::memory_order_relaxed);
                Dropped(outcome, lines);
                ChangedTarget();
                return;
            }
            // Lines dropped by writers without the lock meanwhile stay for
            // the next note.
            pending_.fetch_sub(pending, std::memory_order_relaxed);
        }
        const Outcome outcome = Put(kind_.load(std::memory_order_relaxed), data, size);
        if (outcome != kWhole) {
            Dropped(outcome, lines);
            ChangedTarget();
        }
    }

    // A write without the lock failed: counted, and descriptor 1 looked at.
    void Failed(Outcome outcome, std::uint64_t lines) {
        Dropped(outcome, lines);
        CheckTarget();
    }

    void CheckTarget() {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        ChangedTarget();
    }

    // After a failed write, with the lock held alone: descriptor 1 is looked
    // at only then, and bound anew when it is another file than before (the
    // lines dropped concern whoever read the previous one only).
    void ChangedTarget() {
        struct stat status;
        if (::fstat(STDOUT_FILENO, &status) != 0) {
            // Closed: nothing to write to until it is open again.
            Unbind();
            return;
        }
        if (IsBoundTo(status)) return;
        ForgetPending();
        Bind(status);
    }

    // Called with the lock held (either way).
    bool IsBoundTo(const struct stat& status) const {
        return kind_.load(std::memory_order_relaxed) != kUnbound && status.st_dev == device_ &&
               status.st_ino == inode_;
    }

    // Called with the lock held alone.
    void ForgetPending() {
        pending_.store(0, std::memory_order_relaxed);
        broken_.store(false, std::memory_order_relaxed);
    }

    // Called with the lock held alone: descriptor 1 is not open. Lines are
    // not echoed, and it is looked at again at most once a second.
    void Unbind() {
        if (own_fd_ >= 0) ::close(own_fd_);
        own_fd_ = -1;
        device_ = 0;
        inode_ = 0;
        next_open_.store(SteadyNanos() + std::chrono::nanoseconds(kOpenRetry).count(), std::memory_order_relaxed);
        kind_.store(kNone, std::memory_order_release);
    }

    // Called with the lock held alone.
    void Bind(const struct stat& status) {
        if (own_fd_ >= 0) ::close(own_fd_);
        own_fd_ = -1;
        device_ = status.st_dev;
        inode_ = status.st_ino;
        Kind kind = kNone;
        if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) {
            kind = kFile;
        } else if (S_ISSOCK(status.st_mode)) {
            kind = kSocket;
        } else {
            own_fd_ = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            kind = own_fd_ >= 0 ? kOwn : kNone;
            next_open_.store(SteadyNanos() + std::chrono::nanoseconds(kOpenRetry).count(),
                             std::memory_order_relaxed);
        }
        kind_.store(kind, std::memory_order_release);
    }

    Outcome Put(Kind kind, const char* data, std::size_t size) const {
        if (kind != kFile && kind != kSocket && kind != kOwn) return kNothing;
        std::size_t done = 0;
        while (done < size) {
            ssize_t written = -1;
            if (kind == kFile) {
                written = ::write(STDOUT_FILENO, data + done, size - done);
            } else if (kind == kSocket) {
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

    // Taken alone to change the target and to write the note; shared only
    // around writes to our own descriptor (which a rebind closes).
    std::shared_mutex mutex_;
    // The target: kind_ is read without the lock, the rest only with it.
    std::atomic<Kind> kind_{kUnbound};
    dev_t device_ = 0;
    ino_t inode_ = 0;
    int own_fd_ = -1;
    // When a pipe without a reader is tried again (steady nanoseconds).
    std::atomic<std::int64_t> next_open_{0};
    // Lines dropped since the last note, and whether a write stopped within
    // a line since.
    std::atomic<std::uint64_t> pending_{0};
    std::atomic<bool> broken_{false};
    std::atomic<std::uint64_t> dropped_total_{0};
};

// Room a thread's batch keeps between batches: a few lines' worth (the two
// copies of an Info line), so that a batch of them allocates nothing.
constexpr std::size_t kKeptBatchCapacity = 1024;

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
    // A burst is rare: its room is not kept; a line or two's is.
    if (batch.text.capacity() > kKeptBatchCapacity) std::string().swap(batch.text);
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

void StdoutEcho::Rebind() { EchoTarget::Get().Rebind(); }

std::uint64_t StdoutEcho::DroppedTotal() { return EchoTarget::Get().DroppedTotal(); }

}  // namespace orvf
