#include "rs485/ChannelWorker.h"

#include <chrono>
#include <exception>

#include <Poco/Exception.h>
#include <Poco/Thread.h>

#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"
#include "rs485/ChannelWorkerInterface.h"

namespace orvf {

namespace {

const std::string kTag = "ChWorker";
// An exception's text may carry bytes of a device reply.
constexpr std::size_t kReasonLimit = 256;

}  // namespace

ChannelWorker::ChannelWorker(ChannelWorkerInterface* channel, const std::string& thread_name)
    : channel_(channel), thread_name_(thread_name) {}

ChannelWorker::~ChannelWorker() {
    Stop();
    if (!Join()) {
        // Nothing can be done that is safe: the loop would go on with a
        // destroyed worker. Leave at least the trace of who did it.
        LoggerLog::Error(kTag, thread_name_ + " destroyed by its own thread");
    }
}

bool ChannelWorker::Start() {
    if (channel_ == nullptr || IsOwnThread()) return false;
    std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
    if (thread_) return false;
    try {
        thread_ = std::make_unique<Poco::Thread>(thread_name_);
        own_thread_ = thread_.get();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            started_ = true;
        }
        thread_->start(*this);
        return true;
    } catch (const Poco::Exception& e) {
        // The system refused another thread.
        LoggerLog::Error(kTag, thread_name_ + " not started: " + LogSafeText::Escape(e.displayText(), kReasonLimit));
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, thread_name_ + " not started: " + LogSafeText::Escape(e.what(), kReasonLimit));
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        started_ = false;
        ended_.notify_all();
    }
    own_thread_ = nullptr;
    thread_.reset();
    return false;
}

void ChannelWorker::WakeUp() {
    // Notified under the lock: once the cycle thread can see the flag, it
    // may end and its owner destroy this object, which the caller must not
    // touch any more by then.
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
    wake_.notify_all();
}

void ChannelWorker::Interrupt() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!waiting_for_woken_) interrupted_ = true;
    wake_.notify_all();
}

void ChannelWorker::Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    wake_.notify_all();
}

bool ChannelWorker::Join() {
    if (IsOwnThread()) return false;
    {
        // Waiting for the loop's own end rather than inside the thread
        // library's join lets several callers wait at once and keeps
        // lifecycle_mutex_ free meanwhile.
        std::unique_lock<std::mutex> lock(mutex_);
        ended_.wait(lock, [this] { return !started_ || finished_; });
    }
    std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
    if (thread_ && !joined_) {
        // The loop has ended: this only waits for run() to return.
        thread_->join();
        joined_ = true;
    }
    return true;
}

bool ChannelWorker::IsWaiting() const { return waiting_; }

void ChannelWorker::run() {
    // Whatever a cycle throws ends the loop and nothing else: the channel
    // still hears of the end (OnFinish cancels its exchange), and the line
    // below is the only trace of why the channel stopped polling. Poco's
    // exceptions are std::exceptions, the first handler only keeps their
    // fuller text; anything else is caught too, since an exception leaving
    // run() would skip OnFinish and leave Join waiting.
    try {
        RunCycles();
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, thread_name_ + " cycle ended by an exception: " +
                                   LogSafeText::Escape(e.displayText(), kReasonLimit));
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag,
                         thread_name_ + " cycle ended by an exception: " + LogSafeText::Escape(e.what(), kReasonLimit));
    } catch (...) {
        LoggerLog::Error(kTag, thread_name_ + " cycle ended by an unknown exception");
    }
    try {
        channel_->OnFinish();
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, thread_name_ + " end of cycles failed: " + LogSafeText::Escape(e.what(), kReasonLimit));
    } catch (...) {
        LoggerLog::Error(kTag, thread_name_ + " end of cycles failed: unknown exception");
    }
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    ended_.notify_all();
}

void ChannelWorker::RunCycles() {
    while (!stop_) {
        {
            // A completion reported before this point belongs to an earlier
            // cycle; from here on it is this cycle's, even during Execute.
            std::lock_guard<std::mutex> lock(mutex_);
            woken_ = false;
            waiting_ = false;
        }
        channel_->Execute();
        if (stop_) break;
        if (!WaitCycleComplete(channel_->GetInterval())) break;
        if (!channel_->IsContinue()) break;
    }
}

bool ChannelWorker::WaitCycleComplete(int interval_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (interval_ms > 0) {
        // A completion alone does not end the interval: every cycle lasts at
        // least that long.
        wake_.wait_for(lock, std::chrono::milliseconds(interval_ms), [this] { return stop_ || interrupted_; });
    }
    // Spent on this interval, whether it ended it or came too late to.
    interrupted_ = false;
    if (stop_) return false;
    waiting_ = true;
    waiting_for_woken_ = true;
    // No deadline: nothing but WakeUp or Stop can end this wait, and with
    // interval 0 polling for them would only burn the processor.
    wake_.wait(lock, [this] { return woken_ || stop_; });
    waiting_for_woken_ = false;
    return !stop_;
}

bool ChannelWorker::IsOwnThread() const {
    Poco::Thread* current = Poco::Thread::current();
    return current != nullptr && current == own_thread_.load();
}

}  // namespace orvf
