#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include <Poco/Runnable.h>

namespace Poco {
class Thread;
}

namespace orvf {

class ChannelWorkerInterface;

// The cycle thread of one polled channel: runs a cycle, sleeps the channel's
// interval, waits until the channel reports the cycle complete (WakeUp), asks
// whether to go on, and starts again. The exchanges run on another thread,
// so a cycle lasts at least the interval and at least its exchange.
//
// WakeUp may come from any thread, at any time: a cycle's completion counts
// from the moment its cycle began (the worker itself clears it just before
// Execute), so one that arrives while Execute still runs is kept, and one
// left over from an earlier cycle never ends a later cycle's wait.
// Interrupt, Stop, Join and IsWaiting belong to the channel's owner.
// Start, Join and the destructor must not come from the worker's own thread
// (Join refuses); the channel's operations all run on it.
class ChannelWorker : public Poco::Runnable {
public:
    // The channel is not owned and must outlive the thread. The name is the
    // thread's, as the system's thread list shows it (at most 15 characters).
    explicit ChannelWorker(ChannelWorkerInterface* channel, const std::string& thread_name = "ChWorker");
    // Stops the loop and waits for the thread to end, so the thread never
    // outlives the object.
    ~ChannelWorker() override;

    ChannelWorker(const ChannelWorker&) = delete;
    ChannelWorker& operator=(const ChannelWorker&) = delete;

    // Starts the thread, once: false when it was started before, when there
    // is no channel, or when the system refused a thread (logged).
    bool Start();
    // The current cycle is complete; its wait ends at once, or, when the
    // interval has not yet elapsed, the next cycle starts when it has.
    void WakeUp();
    // Ends the current cycle's interval early; one that comes while no
    // interval runs ends the next one at once. Once the interval has elapsed
    // and the thread waits for WakeUp, there is nothing left to shorten and
    // it is dropped (it must not cut a later cycle short).
    void Interrupt();
    // Ends the loop: a running Execute finishes first, no further cycle
    // begins and IsContinue is not asked again; OnFinish then runs.
    void Stop();
    // Waits until the thread has ended, with no time bound of its own: what
    // bounds it is the channel's exchange, which has deadlines, and a channel
    // must never be destroyed while its cycle still runs. True at once when
    // never started; false, without waiting, from the worker's own thread.
    bool Join();
    // The current cycle's interval has elapsed and the thread waits for
    // WakeUp (stays true until the next cycle begins).
    bool IsWaiting() const;

    void run() override;

private:
    void RunCycles();
    // The interval sleep and then the wait for WakeUp, under one lock so that
    // no Interrupt falls between them; false when Stop ended either.
    bool WaitCycleComplete(int interval_ms);
    bool IsOwnThread() const;

    std::atomic<bool> woken_{false};
    std::atomic<bool> waiting_{false};
    std::atomic<bool> stop_{false};
    std::unique_ptr<Poco::Thread> thread_;
    ChannelWorkerInterface* const channel_;
    const std::string thread_name_;

    // Every flag the cycle thread waits on changes under this lock, so a
    // change between its check and its wait cannot be missed.
    std::mutex mutex_;
    std::condition_variable wake_;
    // An Interrupt that the next interval sleep has to honour.
    bool interrupted_ = false;
    // Between the end of the interval and the end of the wait for WakeUp.
    bool waiting_for_woken_ = false;
    bool started_ = false;
    bool finished_ = false;
    std::condition_variable ended_;

    // Start against Join: one thread object, joined once.
    std::mutex lifecycle_mutex_;
    std::atomic<Poco::Thread*> own_thread_{nullptr};
    bool joined_ = false;
};

}  // namespace orvf
