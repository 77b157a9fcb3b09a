#pragma once

#include <atomic>

#include <Poco/Event.h>
#include <Poco/Runnable.h>

namespace Poco {
class NotificationQueue;
}

namespace orvf {

// The loop of one channel worker: takes requests from the queue and runs them
// one at a time until its stop flag is set.
class WorkerThreadRunnable : public Poco::Runnable {
public:
    // The queue is shared with the channel and not owned.
    explicit WorkerThreadRunnable(Poco::NotificationQueue* queue);
    ~WorkerThreadRunnable() override;

    WorkerThreadRunnable(const WorkerThreadRunnable&) = delete;
    WorkerThreadRunnable& operator=(const WorkerThreadRunnable&) = delete;

    void run() override;

    // ClearStop also arms the finished signal for the next run.
    void ClearStop();
    void SetStop();
    // True once run() has left its loop after the last ClearStop.
    bool WaitFinished(long milliseconds);

private:
    Poco::NotificationQueue* queue_;
    std::atomic<bool> stop_;
    Poco::Event finished_;
};

}  // namespace orvf
