#include "foundation/Channel.h"

#include <algorithm>
#include <string>

#include <Poco/Exception.h>
#include <Poco/NotificationQueue.h>
#include <Poco/ThreadPool.h>

#include "foundation/LoggerLog.h"
#include "foundation/Request.h"
#include "foundation/WorkerThreadRunnable.h"

namespace orvf {

namespace {
const std::string kTag = "Channel";
const int kMaxThreads = 16;
const int kIdleSeconds = 60;
// A worker can miss the wake-up when it is just about to wait; the wake-up is
// repeated at this interval until it has left its loop.
const long kWakeRetryMilliseconds = 10;
}  // namespace

Channel::Channel(int worker_count)
    : queue_(new Poco::NotificationQueue),
      runnables_(new std::vector<std::unique_ptr<WorkerThreadRunnable>>),
      running_(0) {
    // A channel without a worker would never run what is posted to it.
    const int workers = std::max(1, worker_count);
    pool_.reset(new Poco::ThreadPool(workers, std::max(kMaxThreads, workers), kIdleSeconds));
    for (int i = 0; i < workers; ++i) {
        runnables_->emplace_back(new WorkerThreadRunnable(queue_.get()));
    }
}

Channel::~Channel() {
    Stop();
    runnables_.reset();
    // Requests still queued are released here without being run.
    queue_.reset();
    pool_.reset();
    LoggerLog::Debug(kTag, "Channel closed.");
}

void Channel::Start() {
    std::lock_guard<std::mutex> lock(lifecycle_mutex_);
    if (running_ > 0) return;
    try {
        for (auto& runnable : *runnables_) {
            runnable->ClearStop();
            pool_->start(*runnable, "Channel");
            ++running_;
        }
    } catch (const Poco::Exception& e) {
        // No thread to be had: the channel runs with the workers it got, and
        // Stop still finds exactly those.
        LoggerLog::Error(kTag, "Start worker fail. message[" + e.displayText() + "]");
    }
}

void Channel::Stop() {
    std::lock_guard<std::mutex> lock(lifecycle_mutex_);
    if (running_ == 0) return;
    for (std::size_t i = 0; i < running_; ++i) {
        (*runnables_)[i]->SetStop();
    }
    queue_->wakeUpAll();
    for (std::size_t i = 0; i < running_; ++i) {
        while (!(*runnables_)[i]->WaitFinished(kWakeRetryMilliseconds)) {
            queue_->wakeUpAll();
        }
    }
    // The runnables have signalled their end; joining makes sure the pool
    // threads are really done with them before they can be reused or deleted.
    pool_->joinAll();
    running_ = 0;
}

bool Channel::HasPending() const {
    return !queue_->empty();
}

void Channel::Post(Request* request) {
    if (request == nullptr) return;
    queue_->enqueueNotification(request);
}

}  // namespace orvf
