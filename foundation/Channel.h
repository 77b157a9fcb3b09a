#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace Poco {
class NotificationQueue;
class ThreadPool;
}  // namespace Poco

namespace orvf {

class Request;
class WorkerThreadRunnable;

// A work queue served by its own worker threads. With one worker (every
// channel of the daemon) requests run one at a time in posting order.
//
// Post and HasPending may be called from any thread. Start, Stop and the
// destructor belong to the owner and must not be called from the channel's
// own worker (joining would wait for itself).
class Channel {
public:
    explicit Channel(int worker_count = 1);
    virtual ~Channel();

    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Starts every worker; a started channel is left as it is. A stopped
    // channel can be started again.
    void Start();
    // Stops the workers: a running request finishes, queued requests stay
    // queued. Returns when every worker thread has left its loop.
    void Stop();
    bool HasPending() const;
    // Takes over the caller's reference; null is ignored. A request posted to
    // a channel that is not started waits until it is.
    void Post(Request* request);

private:
    std::unique_ptr<Poco::ThreadPool> pool_;
    std::unique_ptr<Poco::NotificationQueue> queue_;
    std::unique_ptr<std::vector<std::unique_ptr<WorkerThreadRunnable>>> runnables_;
    std::mutex lifecycle_mutex_;
    // Number of workers handed to the pool by the last Start; 0 when stopped.
    std::size_t running_;
};

}  // namespace orvf
