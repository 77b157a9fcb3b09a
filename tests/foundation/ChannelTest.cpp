/*
 * Checks how a channel runs posted requests on worker threads: in order, past escaping exceptions,
 * and across stop, restart and destruction. Most tests post small function requests and then a
 * marker, whose future tells the test thread that the worker has got that far. Atomic counters
 * separate requests that ran from requests that were merely released. The last test drives the
 * worker loop directly on a Poco queue, without a channel around it.
 */
#include "foundation/Channel.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <Poco/Exception.h>
#include <Poco/Notification.h>
#include <Poco/NotificationQueue.h>
#include <Poco/Thread.h>
#include <gtest/gtest.h>

#include "foundation/Request.h"
#include "foundation/WorkerThreadRunnable.h"

namespace orvf {
namespace {

// Elapsed times only; the tests never read the wall clock.
using SteadyClock = std::chrono::steady_clock;
// An upper bound against hanging; a passing run goes on as soon as the future is ready.
constexpr auto kDeadline = std::chrono::seconds(10);

// Runs a function and counts its own destruction.
class FunctionRequest : public Request {
public:
    FunctionRequest(std::function<void()> work, std::atomic<int>* destroyed = nullptr)
        : work_(std::move(work)), destroyed_(destroyed) {}

    void Execute() override { work_(); }

protected:
    ~FunctionRequest() override {
        if (destroyed_) ++*destroyed_;
    }

private:
    std::function<void()> work_;
    std::atomic<int>* destroyed_;
};

// Posts a request that fulfils a promise and returns its future.
std::future<void> PostMarker(Channel& channel) {
    // A promise can only be moved while std::function needs a copyable callable, so the lambda
    // shares it through a pointer. With one worker, a ready future also means that all requests
    // posted earlier have finished.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> future = done->get_future();
    channel.Post(new FunctionRequest([done] { done->set_value(); }));
    return future;
}

TEST(ChannelTest, RequestsRunInPostingOrderOnOneWorkerThread) {
    Channel channel;
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    const int count = 50;
    // Posted before Start: the requests wait in the queue.
    for (int i = 0; i < count / 2; ++i) {
        // The index is captured by value because the loop changes it before the worker runs the
        // request.
        channel.Post(new FunctionRequest([&, i] {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        }));
    }
    // Half of the 50 requests wait here, so the order check below also covers the change from
    // queued to running.
    EXPECT_TRUE(channel.HasPending());
    channel.Start();
    for (int i = count / 2; i < count; ++i) {
        channel.Post(new FunctionRequest([&, i] {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        }));
    }
    ASSERT_EQ(std::future_status::ready, PostMarker(channel).wait_for(kDeadline));
    channel.Stop();

    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(static_cast<std::size_t>(count), order.size());
    for (int i = 0; i < count; ++i) EXPECT_EQ(i, order[i]);
    for (const auto& id : threads) {
        // All requests must have run on one thread, and that thread must not be the one that
        // posted them.
        EXPECT_EQ(threads.front(), id);
        EXPECT_NE(std::this_thread::get_id(), id);
    }
    EXPECT_FALSE(channel.HasPending());
}

TEST(ChannelTest, WorkerSurvivesEscapingExceptions) {
    struct Case {
        const char* label;
        std::function<void()> thrower;
    };
    // The int and the string derive from no exception class, so only a catch-all handler can stop
    // them from ending the process.
    const std::vector<Case> cases = {
        {"std::exception", [] { throw std::runtime_error("broken"); }},
        {"Poco::Exception", [] { throw Poco::IOException("broken"); }},
        {"int", [] { throw 42; }},
        {"std::string", [] { throw std::string("broken"); }},
    };
    Channel channel;
    channel.Start();
    std::atomic<int> destroyed{0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        channel.Post(new FunctionRequest(c.thrower, &destroyed));
        // The marker sits behind the throwing request, so it runs only if the worker is still
        // alive.
        EXPECT_EQ(std::future_status::ready, PostMarker(channel).wait_for(kDeadline));
    }
    // Every throwing request was released after its run.
    EXPECT_EQ(static_cast<int>(cases.size()), destroyed.load());
}

TEST(ChannelTest, StopOnIdleChannelIsImmediate) {
    Channel channel;
    // Repeating the cycle shows that a stop also takes effect at once on a channel that has been
    // restarted.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        channel.Start();
        // The worker has just finished a request and gone back to its wait.
        ASSERT_EQ(std::future_status::ready, PostMarker(channel).wait_for(kDeadline));
        const auto begin = SteadyClock::now();
        channel.Stop();
        const auto elapsed = SteadyClock::now() - begin;
        EXPECT_LT(elapsed, std::chrono::seconds(1));
        // Far below the worker's idle wait: the stop woke it.
        EXPECT_LT(elapsed, std::chrono::milliseconds(300));
    }
}

TEST(ChannelTest, StopAndDestroyWithoutStartReturnAtOnce) {
    std::atomic<int> destroyed{0};
    std::atomic<int> executed{0};
    {
        // The block ends the channel's life before the counters are read, since the queued request
        // must be released by then without having run.
        Channel channel;
        channel.Stop();
        channel.Post(new FunctionRequest([&] { ++executed; }, &destroyed));
        channel.Stop();
    }
    EXPECT_EQ(0, executed.load());
    EXPECT_EQ(1, destroyed.load());
}

TEST(ChannelTest, DestructionWaitsForRunningRequestAndReleasesQueuedOnes) {
    std::atomic<int> destroyed{0};
    std::atomic<int> executed{0};
    std::atomic<bool> running_finished{false};
    std::promise<void> started;
    std::promise<void> gate;
    // The gate holds the first request in its run until the test opens it. The wait inside the
    // request has a deadline, so a test that fails early does not leave the destructor blocked for
    // good.
    std::shared_future<void> gate_future = gate.get_future().share();

    auto channel = std::make_unique<Channel>();
    channel->Start();
    channel->Post(new FunctionRequest(
        [&] {
            ++executed;
            started.set_value();
            gate_future.wait_for(kDeadline);
            running_finished = true;
        },
        &destroyed));
    const int queued = 5;
    for (int i = 0; i < queued; ++i) {
        channel->Post(new FunctionRequest([&] { ++executed; }, &destroyed));
    }
    // The request must have started before the destruction begins; still queued, it would be
    // released without running and prove nothing.
    ASSERT_EQ(std::future_status::ready, started.get_future().wait_for(kDeadline));

    std::promise<void> destroying;
    std::future<void> destroyer = std::async(std::launch::async, [&] {
        // Signalled just before the reset, so that the 200 ms below are not spent waiting for the
        // new thread to start.
        destroying.set_value();
        channel.reset();
    });
    destroying.get_future().wait();
    // The destructor must still be waiting for the running request.
    EXPECT_EQ(std::future_status::timeout, destroyer.wait_for(std::chrono::milliseconds(200)));
    EXPECT_FALSE(running_finished.load());
    gate.set_value();
    ASSERT_EQ(std::future_status::ready, destroyer.wait_for(kDeadline));
    destroyer.get();

    EXPECT_TRUE(running_finished.load());
    EXPECT_EQ(1, executed.load());
    // Six releases against one run: the five queued requests were dropped without being executed.
    EXPECT_EQ(1 + queued, destroyed.load());
}

TEST(ChannelTest, NullPostIsIgnored) {
    Channel channel;
    channel.Post(nullptr);
    EXPECT_FALSE(channel.HasPending());
    // A plain request makes the queue non-empty, which shows that the earlier false came from the
    // null and not from a query that always says no.
    channel.Post(new Request);
    EXPECT_TRUE(channel.HasPending());
    channel.Start();
    ASSERT_EQ(std::future_status::ready, PostMarker(channel).wait_for(kDeadline));
    EXPECT_FALSE(channel.HasPending());
}

TEST(ChannelTest, RestartAfterStop) {
    Channel channel;
    channel.Start();
    channel.Start();  // a second start adds no worker
    ASSERT_EQ(std::future_status::ready, PostMarker(channel).wait_for(kDeadline));
    channel.Stop();

    std::atomic<int> executed{0};
    // Posting to a stopped channel is allowed; the request and the marker behind it wait for the
    // next start.
    channel.Post(new FunctionRequest([&] { ++executed; }));
    std::future<void> marker = PostMarker(channel);
    // Stopped: nothing is taken from the queue.
    EXPECT_TRUE(channel.HasPending());
    EXPECT_EQ(0, executed.load());

    channel.Start();
    ASSERT_EQ(std::future_status::ready, marker.wait_for(kDeadline));
    EXPECT_EQ(1, executed.load());
    EXPECT_FALSE(channel.HasPending());
}

TEST(ChannelTest, SeveralWorkersShareTheQueue) {
    Channel channel(3);
    channel.Start();
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    // Three requests that only finish together prove three workers run.
    std::promise<void> all_in;
    std::shared_future<void> all_in_future = all_in.get_future().share();
    std::atomic<int> arrived{0};
    std::vector<std::future<void>> done;
    for (int i = 0; i < 3; ++i) {
        auto finished = std::make_shared<std::promise<void>>();
        done.push_back(finished->get_future());
        channel.Post(new FunctionRequest([&, finished] {
            {
                // The lock must end before the wait below. Held across it, the other two requests
                // could not record their threads and the count would not reach three.
                std::lock_guard<std::mutex> lock(mutex);
                threads.push_back(std::this_thread::get_id());
            }
            // The third arrival releases all of them. With fewer workers the early requests would
            // sit out the deadline, and a later one would have to run on a thread already
            // recorded, which the comparisons below reject.
            if (++arrived == 3) all_in.set_value();
            all_in_future.wait_for(kDeadline);
            finished->set_value();
        }));
    }
    for (auto& f : done) ASSERT_EQ(std::future_status::ready, f.wait_for(kDeadline));
    EXPECT_EQ(3, arrived.load());
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(3u, threads.size());
    EXPECT_NE(threads[0], threads[1]);
    EXPECT_NE(threads[1], threads[2]);
    EXPECT_NE(threads[0], threads[2]);
}

// A notification that is not a request is taken and released without effect.
class CountedNotification : public Poco::Notification {
public:
    explicit CountedNotification(std::atomic<int>* destroyed) : destroyed_(destroyed) {}

protected:
    ~CountedNotification() override { ++*destroyed_; }

private:
    std::atomic<int>* destroyed_;
};

TEST(WorkerThreadRunnableTest, ForeignNotificationIsReleasedAndRequestsRun) {
    // Declared before the runnable, which keeps a pointer to it, so the queue is destroyed after
    // its user.
    Poco::NotificationQueue queue;
    WorkerThreadRunnable runnable(&queue);
    std::atomic<int> destroyed{0};
    queue.enqueueNotification(new CountedNotification(&destroyed));
    std::promise<void> done;
    queue.enqueueNotification(new FunctionRequest([&] { done.set_value(); }, &destroyed));

    // Done before the thread starts, so it cannot wipe out a stop set while the loop is running.
    runnable.ClearStop();
    Poco::Thread thread;
    thread.start(runnable);
    EXPECT_EQ(std::future_status::ready, done.get_future().wait_for(kDeadline));
    // The flag is set before the wake-up. The other way round, the worker could wake, find no stop
    // and go back to waiting.
    runnable.SetStop();
    queue.wakeUpAll();
    thread.join();
    // A zero timeout leaves no time to wait, so the loop must already have reported its end when
    // the thread was joined.
    EXPECT_TRUE(runnable.WaitFinished(0));
    // One foreign notification and one request share the counter, so 2 means both were released.
    EXPECT_EQ(2, destroyed.load());
    EXPECT_TRUE(queue.empty());
}

}  // namespace
}  // namespace orvf
