/*
 * Drives a ChannelWorker with a scripted channel and checks how its cycle thread paces, wakes,
 * interrupts, stops and joins. The worker calls Execute, IsContinue and OnFinish on FakeChannel,
 * which logs each call with its time under a mutex. The completion of a cycle returns through
 * Complete and WakeUp, from Execute itself, from the channel's responder thread or from the test.
 * The tests wait for logged steps rather than fixed times, then compare order, counts and gaps.
 * Attach has to precede Start, and the channel is declared before the worker so that it outlives
 * the cycle thread.
 */
#include "rs485/ChannelWorker.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include "rs485/ChannelWorkerInterface.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"
#include "support/WaitFor.h"

namespace orvf {
namespace {

// Elapsed times only, on the steady clock.
using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;
using std::chrono::milliseconds;
// How long a test waits for something that should take a fraction of it; a
// loaded machine may be slow, a broken worker never gets there.
constexpr milliseconds kDeadline(20000);

// Truncates to whole milliseconds: a gap of 399.9 ms counts as 399 and does not satisfy a lower
// bound of 400.
long long MsBetween(TimePoint from, TimePoint to) {
    return std::chrono::duration_cast<milliseconds>(to - from).count();
}

// How a cycle of the fake channel is completed (ChannelWorker::WakeUp).
enum class Completion {
    kByTest,       // the test calls Complete itself
    kInExecute,    // before Execute returns, as a cycle that sends nothing
    kAfterDelay,   // from another thread, the delay after Execute began
    kWhenWaiting,  // from another thread, once the worker waits for it
};

// A normal cycle logs kExecute, kExecuteEnd and kContinue in that order, with kCompleted falling
// wherever the completion plan puts it. An Execute hook that throws leaves a kExecute without its
// kExecuteEnd.
enum class Step { kExecute, kExecuteEnd, kCompleted, kContinue, kFinish };

struct Event {
    Step step;
    // For kContinue this is how often IsContinue has been asked, and for kFinish the number of
    // cycles begun. Both match the cycle number only while the worker asks once per cycle.
    int cycle;
    TimePoint at;
    // For kCompleted: what IsWaiting answered just before the WakeUp.
    bool waiting = false;
};

// A channel that keeps what its cycle thread did and when, and completes each
// cycle the way the test planned, on a responder thread of its own where the
// plan says so (as the channel's exchange thread would).
class FakeChannel : public ChannelWorkerInterface {
public:
    // The cycles argument is the number of IsContinue calls after which the channel declines to go
    // on. Tests that end the loop by Stop or an exception pass 100, so that a normal end cannot be
    // mistaken for it.
    FakeChannel(int interval_ms, Completion completion, milliseconds delay = milliseconds(0), int cycles = 1)
        : interval_ms_(interval_ms), completion_(completion), delay_(delay), cycles_(cycles) {
        // Started in the body, once every member is initialised, because Respond uses the mutex,
        // the condition variable and the queue at once.
        responder_ = std::thread([this] { Respond(); });
    }

    ~FakeChannel() override {
        {
            // The flag is set under the mutex that Respond waits with. Otherwise the notify could
            // fall between its check and its sleep, and the join below would hang.
            std::lock_guard<std::mutex> lock(jobs_mutex_);
            closing_ = true;
        }
        jobs_changed_.notify_all();
        responder_.join();
    }

    // Channel and worker need each other, so the pointer is set after both exist. It is a plain
    // pointer, hence set before Start and not changed while cycles run.
    void Attach(ChannelWorker* worker) { worker_ = worker; }
    // Completion of the cycles from the given one on, instead of the first.
    void ChangeCompletionFrom(int cycle, Completion completion) {
        // Lets cycle 1 differ from the rest. With a change from 2 to kInExecute, for example, the
        // test holds cycle 1 open by hand while later cycles complete themselves.
        change_cycle_ = cycle;
        changed_completion_ = completion;
    }

    // Run on the cycle thread, with the cycle's number (from 1).
    std::function<void(int)> on_execute;
    // Gets the count of questions so far and runs after the step is logged but before the answer,
    // so a throw here still leaves a kContinue event. The hooks are read without a lock and
    // therefore set before Start.
    std::function<void(int)> on_continue;
    // Runs after kFinish is logged. A test that has seen kFinish must still Join before it relies
    // on what this hook stored.
    std::function<void()> on_finish;
    std::function<int()> on_interval;

    void Execute() override {
        // Counting up first makes the cycle numbers start at 1, as the hooks and
        // ChangeCompletionFrom expect.
        const int cycle = ++executed_;
        worker_thread_ = pthread_self();
        // Logged ahead of the hook, so a test can see that a cycle has begun while the hook still
        // blocks it.
        Record(Step::kExecute, cycle);
        if (on_execute) on_execute(cycle);
        const Completion completion = cycle >= change_cycle_ ? changed_completion_.load() : completion_;
        switch (completion) {
            case Completion::kByTest:
                break;
            case Completion::kInExecute:
                // WakeUp is called on the cycle thread itself, before the worker can wait. The
                // worker has to remember this completion, or it would wait for one that never
                // comes.
                Complete(cycle);
                break;
            case Completion::kAfterDelay:
            case Completion::kWhenWaiting: {
                std::lock_guard<std::mutex> lock(jobs_mutex_);
                // The due time counts from here, slightly after the logged start of the cycle, so
                // the gap from start to completion is at least the full delay.
                jobs_.push_back(Job{cycle, completion, SteadyClock::now() + delay_});
                jobs_changed_.notify_all();
                break;
            }
        }
        Record(Step::kExecuteEnd, cycle);
    }

    bool IsContinue() override {
        const int asked = ++continue_asked_;
        Record(Step::kContinue, asked);
        if (on_continue) on_continue(asked);
        // With cycles_ at 3, the first and second questions get true and the third false, which
        // gives three cycles.
        return asked < cycles_;
    }

    void OnFinish() override {
        Record(Step::kFinish, executed_);
        if (on_finish) on_finish();
    }

    int GetInterval() override { return on_interval ? on_interval() : interval_ms_; }

    // Reports the cycle complete, as the exchange thread does.
    void Complete(int cycle) {
        // The waiting flag has to be read before WakeUp, since the wake ends the very state it
        // reports.
        Event event{Step::kCompleted, cycle, SteadyClock::now(), worker_->IsWaiting()};
        {
            std::lock_guard<std::mutex> lock(events_mutex_);
            // Logged before WakeUp, because afterwards the cycle thread may run on at once and log
            // the next kExecute ahead of this completion.
            events_.push_back(event);
        }
        worker_->WakeUp();
    }

    std::vector<Event> Events() const {
        // Returns a copy, so a test can go through the log while the cycle thread is still adding
        // to it.
        std::lock_guard<std::mutex> lock(events_mutex_);
        return events_;
    }
    std::vector<Event> EventsOf(Step step) const {
        std::vector<Event> all = Events();
        std::vector<Event> chosen;
        std::copy_if(all.begin(), all.end(), std::back_inserter(chosen),
                     [step](const Event& event) { return event.step == step; });
        return chosen;
    }
    std::size_t Count(Step step) const { return EventsOf(step).size(); }
    bool WaitForCount(Step step, std::size_t count) const {
        // Asks for at least the count, because a quick worker may already have passed it. Tests
        // that need an exact number check it again after Join.
        return WaitFor([&] { return Count(step) >= count; }, kDeadline);
    }
    pthread_t WorkerThread() const { return worker_thread_; }

private:
    struct Job {
        int cycle;
        Completion completion;
        TimePoint due;
    };

    void Record(Step step, int cycle) {
        std::lock_guard<std::mutex> lock(events_mutex_);
        events_.push_back(Event{step, cycle, SteadyClock::now()});
    }

    // Handles one job at a time in queue order. When the channel closes, a job still waiting for
    // its due time is dropped without a Complete, so the destructor need not sit out the delay.
    void Respond() {
        std::unique_lock<std::mutex> lock(jobs_mutex_);
        while (true) {
            jobs_changed_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
            if (closing_) return;
            const Job job = jobs_.front();
            jobs_.pop_front();
            if (job.completion == Completion::kAfterDelay) {
                // The predicate is only the closing flag, so a notify for a newly queued job does
                // not end the delay early. False means the due time was reached.
                if (jobs_changed_.wait_until(lock, job.due, [this] { return closing_; })) return;
            }
            // Complete can start the next cycle, whose Execute takes this mutex to queue its own
            // job. Released here, it does not hold that cycle up, nor the destructor during the
            // poll below.
            lock.unlock();
            if (job.completion == Completion::kWhenWaiting) {
                // The result is ignored: if the worker never waits, the cycle is completed after
                // the deadline all the same, and its event then carries waiting as false for the
                // test to catch.
                WaitFor([this] { return worker_->IsWaiting(); }, kDeadline);
            }
            Complete(job.cycle);
            lock.lock();
        }
    }

    const int interval_ms_;
    const Completion completion_;
    const milliseconds delay_;
    const int cycles_;
    // Far above any cycle number used here, so the first plan holds for all cycles unless
    // ChangeCompletionFrom is called.
    std::atomic<int> change_cycle_{1 << 30};
    std::atomic<Completion> changed_completion_{Completion::kByTest};
    ChannelWorker* worker_ = nullptr;
    std::atomic<int> executed_{0};
    std::atomic<int> continue_asked_{0};
    std::atomic<pthread_t> worker_thread_{};

    mutable std::mutex events_mutex_;
    std::vector<Event> events_;

    std::mutex jobs_mutex_;
    std::condition_variable jobs_changed_;
    std::deque<Job> jobs_;
    bool closing_ = false;
    std::thread responder_;
};

// Processor time the thread has used so far.
double ThreadCpuMs(pthread_t thread) {
    clockid_t clock;
    // The thread must not have been joined yet, as its id is only valid until then. The -1 lets
    // the caller tell a failed lookup from a real time.
    if (pthread_getcpuclockid(thread, &clock) != 0) return -1;
    timespec spent{};
    clock_gettime(clock, &spent);
    return static_cast<double>(spent.tv_sec) * 1000.0 + static_cast<double>(spent.tv_nsec) / 1e6;
}

TEST(ChannelWorkerTest, BaseInterfaceRunsNothingAndGoesNoFurther) {
    ChannelWorkerInterface base;
    base.Execute();
    base.OnFinish();
    EXPECT_FALSE(base.IsContinue());
    EXPECT_EQ(0, base.GetInterval());
}

TEST(ChannelWorkerTest, NextCycleStartsAfterBothTheIntervalAndTheCompletion) {
    struct Case {
        const char* name;
        int interval_ms;
        Completion completion;
        int delay_ms;
        int cycles;
    };
    const Case cases[] = {
        // The response is in before the interval ends: the interval sets the pace.
        {"response within the interval", 1000, Completion::kAfterDelay, 200, 2},
        // The response comes late: the next cycle follows it, not the next
        // interval boundary.
        {"response after the interval", 200, Completion::kAfterDelay, 1000, 2},
        {"completed before the wait", 150, Completion::kInExecute, 0, 3},
        {"completed before the wait, interval 0", 0, Completion::kInExecute, 0, 3},
        {"completed during the wait", 150, Completion::kWhenWaiting, 0, 3},
        {"completed during the wait, interval 0", 0, Completion::kWhenWaiting, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeChannel channel(c.interval_ms, c.completion, milliseconds(c.delay_ms), c.cycles);
        ChannelWorker worker(&channel);
        channel.Attach(&worker);
        ASSERT_TRUE(worker.Start());
        ASSERT_TRUE(channel.WaitForCount(Step::kFinish, 1));
        // kFinish is logged from inside OnFinish, so the thread may still be running at that
        // point. After Join the log no longer changes.
        EXPECT_TRUE(worker.Join());

        const auto starts = channel.EventsOf(Step::kExecute);
        const auto completions = channel.EventsOf(Step::kCompleted);
        ASSERT_EQ(static_cast<std::size_t>(c.cycles), starts.size());
        ASSERT_EQ(static_cast<std::size_t>(c.cycles), completions.size());
        EXPECT_EQ(static_cast<std::size_t>(c.cycles), channel.Count(Step::kContinue));
        // With a 200 ms delay and a 1000 ms interval the response is in before the worker waits.
        // With 1000 ms against 200 ms it finds the worker waiting.
        const bool waiting_expected = c.completion == Completion::kWhenWaiting ||
                                      (c.completion == Completion::kAfterDelay && c.delay_ms > c.interval_ms);
        // The slower of the two sets the pace: 1000 and 200 ms give 1000, as do 200 and 1000,
        // while a cycle completed in Execute with interval 150 gives 150.
        const long long least_ms = std::max(c.interval_ms, c.completion == Completion::kAfterDelay ? c.delay_ms : 0);
        for (int i = 0; i < c.cycles; ++i) {
            EXPECT_EQ(waiting_expected, completions[i].waiting) << "cycle " << i + 1;
            EXPECT_LE(starts[i].at, completions[i].at) << "cycle " << i + 1;
            if (i + 1 < c.cycles) {
                EXPECT_LE(completions[i].at, starts[i + 1].at) << "cycle " << i + 2 << " began before cycle "
                                                               << i + 1 << " was complete";
                EXPECT_GE(MsBetween(starts[i].at, starts[i + 1].at), least_ms) << "cycle " << i + 2;
            }
        }
        const auto events = channel.Events();
        EXPECT_EQ(Step::kFinish, events.back().step);
    }
}

TEST(ChannelWorkerTest, CompletionLeftFromAnEarlierCycleDoesNotEndALaterWait) {
    FakeChannel channel(20, Completion::kInExecute, milliseconds(0), 3);
    ChannelWorker worker(&channel);
    channel.Attach(&worker);
    // Cycle 1 is completed in its Execute; a second completion arrives after
    // its wait has ended, before cycle 2 begins. Cycle 2 sends something and
    // waits for its own.
    channel.on_continue = [&](int asked) {
        // This second WakeUp comes after the wait of cycle 1 and before the Execute of cycle 2. It
        // has to be discarded by then, while a WakeUp from inside Execute has to count.
        if (asked == 1) worker.WakeUp();
    };
    channel.ChangeCompletionFrom(2, Completion::kByTest);
    ASSERT_TRUE(worker.Start());
    // Both conditions are needed: the count shows that cycle 2 has begun, and IsWaiting that its
    // 20 ms interval is over and only the response is missing.
    ASSERT_TRUE(WaitFor([&] { return channel.Count(Step::kExecute) == 2 && worker.IsWaiting(); }, kDeadline));
    // Nothing to wait for but time: a worker that kept the stale completion
    // would have asked IsContinue again within a few milliseconds.
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(1u, channel.Count(Step::kContinue));
    EXPECT_TRUE(worker.IsWaiting());

    channel.Complete(2);
    ASSERT_TRUE(channel.WaitForCount(Step::kExecute, 3));
    channel.Complete(3);
    ASSERT_TRUE(channel.WaitForCount(Step::kFinish, 1));
    EXPECT_TRUE(worker.Join());
    EXPECT_EQ(3u, channel.Count(Step::kContinue));
}

TEST(ChannelWorkerTest, InterruptShortensTheIntervalOnly) {
    // The interval is long enough that a cycle which began early can only
    // have been started by the Interrupt.
    constexpr int kLongInterval = 10000;
    struct Case {
        const char* name;
        bool completed_before;   // cycle 1 is complete before the Interrupt
        bool from_execute;       // Interrupt from within Execute (no sleep running yet)
    };
    const Case cases[] = {
        {"during the interval, response handled", true, false},
        {"before the interval, response handled", true, true},
        {"during the interval, response still out", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeChannel channel(kLongInterval, c.completed_before ? Completion::kInExecute : Completion::kByTest,
                            milliseconds(0), 2);
        channel.ChangeCompletionFrom(2, Completion::kInExecute);
        ChannelWorker worker(&channel);
        channel.Attach(&worker);
        if (c.from_execute) {
            channel.on_execute = [&](int cycle) {
                // No interval is running yet, so the worker has to keep this request and apply it
                // to the interval that follows Execute.
                if (cycle == 1) worker.Interrupt();
            };
        }
        ASSERT_TRUE(worker.Start());
        ASSERT_TRUE(channel.WaitForCount(Step::kExecuteEnd, 1));
        if (!c.from_execute) worker.Interrupt();
        if (!c.completed_before) {
            // The interval is over: the worker now waits for the response.
            ASSERT_TRUE(WaitFor([&] { return worker.IsWaiting(); }, kDeadline));
            // The Interrupt cut the interval short but must not stand in for the response: cycle 2
            // may not begin until Complete.
            EXPECT_EQ(1u, channel.Count(Step::kExecute));
            channel.Complete(1);
        }
        ASSERT_TRUE(channel.WaitForCount(Step::kExecute, 2));
        // Cycle 2 has its own 10 s interval, which Stop cuts short so that Join returns promptly.
        worker.Stop();
        EXPECT_TRUE(worker.Join());
        const auto starts = channel.EventsOf(Step::kExecute);
        ASSERT_EQ(2u, starts.size());
        // Half the interval, 5000 ms, leaves room for a slow machine and still rules out a cycle
        // that sat out the full 10 s.
        EXPECT_LT(MsBetween(starts[0].at, starts[1].at), kLongInterval / 2);
    }
}

TEST(ChannelWorkerTest, InterruptWhileWaitingForTheResponseIsDropped) {
    constexpr int kInterval = 400;
    FakeChannel channel(kInterval, Completion::kByTest, milliseconds(0), 3);
    channel.ChangeCompletionFrom(2, Completion::kInExecute);
    ChannelWorker worker(&channel);
    channel.Attach(&worker);
    ASSERT_TRUE(worker.Start());
    // IsWaiting turning true means the 400 ms interval of cycle 1 has passed, so both Interrupts
    // below arrive too late to shorten anything.
    ASSERT_TRUE(WaitFor([&] { return worker.IsWaiting(); }, kDeadline));
    worker.Interrupt();
    worker.Interrupt();
    channel.Complete(1);
    ASSERT_TRUE(channel.WaitForCount(Step::kFinish, 1));
    worker.Join();
    const auto starts = channel.EventsOf(Step::kExecute);
    ASSERT_EQ(3u, starts.size());
    // The Interrupts came when there was no interval left to shorten; the
    // next cycle's interval is whole.
    EXPECT_GE(MsBetween(starts[1].at, starts[2].at), kInterval);
}

TEST(ChannelWorkerTest, StopEndsTheLoopWithoutAskingToGoOn) {
    struct Case {
        const char* name;
        int interval_ms;
        Completion completion;
        bool until_waiting;  // Stop once the worker waits for the response
    };
    const Case cases[] = {
        {"during the interval", 10000, Completion::kInExecute, false},
        {"during the wait for the response", 50, Completion::kByTest, true},
        {"during the wait for the response, interval 0", 0, Completion::kByTest, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeChannel channel(c.interval_ms, c.completion, milliseconds(0), 100);
        ChannelWorker worker(&channel);
        channel.Attach(&worker);
        ASSERT_TRUE(worker.Start());
        ASSERT_TRUE(channel.WaitForCount(Step::kExecuteEnd, 1));
        if (c.until_waiting) {
            ASSERT_TRUE(WaitFor([&] { return worker.IsWaiting(); }, kDeadline));
        }
        const TimePoint stopped = SteadyClock::now();
        worker.Stop();
        EXPECT_TRUE(worker.Join());
        // Well before the 10 s interval would have ended by itself.
        EXPECT_LT(MsBetween(stopped, SteadyClock::now()), 5000);
        EXPECT_EQ(1u, channel.Count(Step::kExecute));
        // Stop skips IsContinue altogether, yet OnFinish still runs exactly once.
        EXPECT_EQ(0u, channel.Count(Step::kContinue));
        EXPECT_EQ(1u, channel.Count(Step::kFinish));
    }
}

TEST(ChannelWorkerTest, JoinAfterStopWaitsForTheExchangeInProgress) {
    FakeChannel channel(0, Completion::kInExecute, milliseconds(0), 100);
    ChannelWorker worker(&channel);
    channel.Attach(&worker);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Holds the cycle thread inside Execute, like an exchange that has not returned, until the
    // promise is set. The shared future is captured by value, so the hook has its own copy.
    channel.on_execute = [released](int) { released.wait(); };
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(channel.WaitForCount(Step::kExecute, 1));

    worker.Stop();
    // The async policy forces a thread of its own. A deferred call would not run until get, and
    // wait_for would report deferred instead of timeout.
    auto joined = std::async(std::launch::async, [&] { return worker.Join(); });
    // Nothing to wait for but time: Join must still be waiting for Execute.
    EXPECT_EQ(std::future_status::timeout, joined.wait_for(milliseconds(300)));
    EXPECT_EQ(0u, channel.Count(Step::kFinish));

    release.set_value();
    ASSERT_EQ(std::future_status::ready, joined.wait_for(kDeadline));
    EXPECT_TRUE(joined.get());
    const auto events = channel.Events();
    ASSERT_GE(events.size(), 2u);
    // Execute was left to finish, and nothing came between its end and OnFinish, even though Stop
    // was called long before.
    EXPECT_EQ(Step::kExecuteEnd, events[events.size() - 2].step);
    EXPECT_EQ(Step::kFinish, events.back().step);
    EXPECT_EQ(0u, channel.Count(Step::kContinue));
}

TEST(ChannelWorkerTest, ChannelThatStopsAfterOneCycleRunsExactlyOne) {
    FakeChannel channel(0, Completion::kInExecute, milliseconds(0), 1);
    ChannelWorker worker(&channel);
    channel.Attach(&worker);
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(channel.WaitForCount(Step::kFinish, 1));
    EXPECT_TRUE(worker.Join());
    std::vector<Step> steps;
    for (const Event& event : channel.Events()) steps.push_back(event.step);
    // kCompleted stands before kExecuteEnd because the completion is reported from within Execute.
    EXPECT_EQ((std::vector<Step>{Step::kExecute, Step::kCompleted, Step::kExecuteEnd, Step::kContinue,
                                 Step::kFinish}),
              steps);
}

TEST(ChannelWorkerTest, BroadcastPaceIntervalZeroRunsCycleAfterCycle) {
    // Every cycle completes before the worker waits and there is no interval to slow it, so a
    // single lost completion in 200 cycles would stall the loop and fail the wait for kFinish.
    constexpr int kCycles = 200;
    FakeChannel channel(0, Completion::kInExecute, milliseconds(0), kCycles);
    ChannelWorker worker(&channel);
    channel.Attach(&worker);
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(channel.WaitForCount(Step::kFinish, 1));
    EXPECT_TRUE(worker.Join());
    EXPECT_EQ(static_cast<std::size_t>(kCycles), channel.Count(Step::kExecute));
    EXPECT_EQ(static_cast<std::size_t>(kCycles), channel.Count(Step::kContinue));
}

TEST(ChannelWorkerTest, IntervalZeroWaitUsesNoProcessorTime) {
    FakeChannel channel(0, Completion::kByTest, milliseconds(0), 2);
    channel.ChangeCompletionFrom(2, Completion::kInExecute);
    ChannelWorker worker(&channel);
    channel.Attach(&worker);
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(WaitFor([&] { return worker.IsWaiting(); }, kDeadline));
    // Interrupts that find the worker waiting for the response must not turn
    // the wait into a loop either.
    for (int i = 0; i < 5; ++i) worker.Interrupt();

    // Cycle 1 is still open, so the thread is alive and its processor clock can be read.
    const pthread_t thread = channel.WorkerThread();
    const double before = ThreadCpuMs(thread);
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(milliseconds(1000));
    const double spent = ThreadCpuMs(thread) - before;
    // A spinning wait takes hundreds of milliseconds of the second even on a
    // loaded machine; a blocked one takes next to nothing.
    EXPECT_LT(spent, 50.0) << "the cycle thread used " << spent << " ms of processor time while waiting";
    EXPECT_EQ(0u, channel.Count(Step::kContinue));

    channel.Complete(1);
    ASSERT_TRUE(channel.WaitForCount(Step::kFinish, 1));
    EXPECT_TRUE(worker.Join());
    EXPECT_EQ(2u, channel.Count(Step::kExecute));
}

TEST(ChannelWorkerTest, ExceptionEndsTheLoopAndLeavesOneErrorLine) {
    struct Case {
        const char* name;
        std::function<void()> thrower;
        Step where;
        const char* reason;
    };
    const Case cases[] = {
        {"framework exception in Execute", [] { throw Poco::IOException("socket gone"); }, Step::kExecute,
         "socket gone"},
        {"standard exception in Execute", [] { throw std::runtime_error("bad frame"); }, Step::kExecute,
         "bad frame"},
        {"standard exception in IsContinue", [] { throw std::logic_error("no state"); }, Step::kContinue,
         "no state"},
        {"anything else in Execute", [] { throw 42; }, Step::kExecute, "unknown exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot root;
        LogCapture capture;
        {
            FakeChannel channel(0, Completion::kInExecute, milliseconds(0), 100);
            ChannelWorker worker(&channel, "CycTest");
            channel.Attach(&worker);
            // Cycle 2 throws, so the loop has run a normal cycle first.
            if (c.where == Step::kExecute) {
                channel.on_execute = [&](int cycle) {
                    // Thrown before the completion is reported, so the worker has to leave the
                    // loop without waiting for cycle 2.
                    if (cycle == 2) c.thrower();
                };
            } else {
                channel.on_continue = [&](int asked) {
                    // The second question comes after cycle 2 has run, so two cycles are counted
                    // whether Execute or IsContinue throws.
                    if (asked == 2) c.thrower();
                };
            }
            ASSERT_TRUE(worker.Start());
            ASSERT_TRUE(channel.WaitForCount(Step::kFinish, 1));
            EXPECT_TRUE(worker.Join());
            EXPECT_EQ(2u, channel.Count(Step::kExecute));
            EXPECT_EQ(1u, channel.Count(Step::kFinish));
            EXPECT_EQ(Step::kFinish, channel.Events().back().step);
        }
        // Read after the inner scope has destroyed the worker, so anything it logs while ending is
        // included.
        const std::string log = capture.Finish();
        EXPECT_EQ(1u, LogCapture::Count(log, "[E] ChWorker")) << log;
        EXPECT_EQ(1u, LogCapture::Count(log, "CycTest cycle ended by")) << log;
        // Together the three counts require one error line that carries the worker's name and the
        // reason, even for a thrown int, which has no message of its own.
        EXPECT_EQ(1u, LogCapture::Count(log, c.reason)) << log;
    }
}

TEST(ChannelWorkerTest, JoinIsSafeFromEveryCaller) {
    {
        SCOPED_TRACE("never started");
        FakeChannel channel(0, Completion::kInExecute);
        ChannelWorker worker(&channel);
        // With no thread there is nothing to wait for, so Join reports success, and a Stop in
        // between does not change that.
        EXPECT_TRUE(worker.Join());
        worker.Stop();
        EXPECT_TRUE(worker.Join());
    }
    {
        SCOPED_TRACE("from the worker's own thread, and from two owners at once");
        FakeChannel channel(10000, Completion::kInExecute, milliseconds(0), 100);
        ChannelWorker worker(&channel);
        channel.Attach(&worker);
        // Starts at -1 so that a hook that never ran differs from a Join that returned false.
        std::atomic<int> own_join{-1};
        std::atomic<int> own_start{-1};
        channel.on_finish = [&] {
            // OnFinish runs on the cycle thread, where waiting for that same thread would
            // deadlock. Join has to refuse with false instead.
            own_join = worker.Join() ? 1 : 0;
            own_start = worker.Start() ? 1 : 0;
        };
        ASSERT_TRUE(worker.Start());
        EXPECT_FALSE(worker.Start()) << "a worker runs one loop";
        ASSERT_TRUE(channel.WaitForCount(Step::kExecuteEnd, 1));
        auto first = std::async(std::launch::async, [&] { return worker.Join(); });
        // Both calls may be waiting at the same time. Joining one std::thread from two threads is
        // not allowed, so the worker has to coordinate its callers and give both of them true.
        auto second = std::async(std::launch::async, [&] { return worker.Join(); });
        worker.Stop();
        ASSERT_EQ(std::future_status::ready, first.wait_for(kDeadline));
        ASSERT_EQ(std::future_status::ready, second.wait_for(kDeadline));
        EXPECT_TRUE(first.get());
        EXPECT_TRUE(second.get());
        EXPECT_EQ(0, own_join.load()) << "the worker cannot wait for itself";
        EXPECT_EQ(0, own_start.load());
        EXPECT_TRUE(worker.Join());
    }
    {
        SCOPED_TRACE("no channel");
        ChannelWorker worker(nullptr);
        // Without a channel Start refuses, and Join then behaves as for a worker that was never
        // started.
        EXPECT_FALSE(worker.Start());
        EXPECT_TRUE(worker.Join());
    }
}

TEST(ChannelWorkerTest, DestroyingARunningWorkerStopsAndJoinsIt) {
    FakeChannel channel(10000, Completion::kByTest, milliseconds(0), 100);
    auto worker = std::make_unique<ChannelWorker>(&channel);
    channel.Attach(worker.get());
    ASSERT_TRUE(worker->Start());
    ASSERT_TRUE(channel.WaitForCount(Step::kExecuteEnd, 1));
    // Cycle 1 has neither its completion nor the end of its 10 s interval, so the destructor has
    // to break off whichever the worker is in.
    worker.reset();
    // The destructor returned: the loop has ended and the channel was told.
    EXPECT_EQ(1u, channel.Count(Step::kFinish));
    EXPECT_EQ(0u, channel.Count(Step::kContinue));
}

}  // namespace
}  // namespace orvf
