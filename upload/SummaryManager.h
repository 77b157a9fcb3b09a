#pragma once

#include <Poco/Timestamp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/Singleton.h"

namespace Poco {
class Thread;
template <class C>
class RunnableAdapter;
}  // namespace Poco

namespace orvf {

class SendSummaryLogController;
class SummaryChannel;
class SummaryDatabaseBase;
class TimeStamp;

// The summary cycle: at every boundary of the N-minute grid of the UTC hour
// (N = 1, 5, 10, 30 or 60) every registered channel closes its period into
// summary rows, the row cache goes to the summary database, the output-
// control history closes its averaging period, the error rates are written,
// and every few summaries an upload of the new rows is asked for.
//
// The cycle runs on a scheduler thread of its own that waits on the
// program's clock (Clock), so a test moves it with Clock::Set and Advance.
// It sleeps until the boundary: a change of the program's clock wakes it at
// once, a step of the system clock under it is seen within kClockStepSlice.
// It stamps each summary with the grid boundary it is due for and never
// summarises a boundary that is not later than the last one it summarised:
// a clock that steps back or a wake-up before the boundary makes no second
// row for the same time. A clock set back while it waits makes it take the
// next boundary afresh (rather than wait for one that is now far ahead); a
// clock set forward past a boundary makes the summary come at once, stamped
// with the last boundary passed. A start whose first boundary has rows
// already (the stop's summary of the run before) treats it as summarised,
// so those rows stay. Stop ends the thread (waiting for a summary that
// runs; nothing re-arms it) and then takes the last summary, stamped with
// the next boundary: into the summary database (mode 0, after waiting for a
// running upload at most kUploadWaitLimit) or, at a power failure (mode 1),
// into the internal backup database.
//
// The summary upload (SendSummaryLogController) is made with the manager
// and registered with the send manager at every Start.
class SummaryManager {
public:
    // How long a stop's summary waits for a running upload: every exchange
    // ends within the messaging layer's time-out, so an upload that is
    // still running after this is not worth holding the stop for.
    static constexpr std::chrono::milliseconds kUploadWaitLimit{30000};
    // The longest sleep between two looks at the clock: a system clock set
    // meanwhile (no Clock change tells of it) is noticed after at most this.
    static constexpr std::chrono::milliseconds kClockStepSlice{10000};

    virtual ~SummaryManager();

    static SummaryManager* GetInstance();
    static void ResetInstanceForTest();

    // Recovers the summary files saved at a power failure, takes the period
    // (minutes) and the upload count, and starts the cycle unless it runs
    // (a running cycle keeps the boundary it waits for).
    void Start(std::int32_t period_minutes);
    // Ends the cycle; mode 1 is a power failure, any other a normal stop.
    // Then the last summary of the registered channels, which are let go.
    void Stop(std::int32_t mode);
    // Whether the cycle runs.
    bool IsRunning() const;
    // An empty pointer is ignored.
    void AddSummaryChannel(const std::shared_ptr<SummaryChannel>& channel);
    std::int32_t GetPeriodMinutes() const;

    // The delay from now to the next boundary of the grid, in milliseconds:
    // between 1 and N x 60000, a whole period on a boundary.
    static std::int64_t GetDelayToNextBoundary(std::int32_t minutes);
    // The boundary the summary due at the time is stamped with: the last
    // boundary of the grid not after it.
    static std::unique_ptr<TimeStamp> BoundaryAtOrBefore(std::int32_t minutes, const TimeStamp& time);

    // One boundary of the channels: every summary device closes its period
    // into the database's row cache, which is then written (at once when
    // forced, else after the database's write interval). closing: the last
    // summary before logging stops.
    static void CloseChannels(SummaryDatabaseBase* database,
                              const std::vector<std::shared_ptr<SummaryChannel>>& channels,
                              const std::shared_ptr<TimeStamp>& t, bool force, bool closing = false);

    // The summary upload this manager registers.
    std::shared_ptr<SendSummaryLogController> GetUploadController() const;
    // Tests: the boundary the scheduler waits for (null while it does not
    // wait), and the last boundary summarised (null before the first; a
    // summary that runs is waited for).
    std::unique_ptr<TimeStamp> GetNextBoundaryForTest() const;
    // Tests: the scheduler reads the clock at once (a change of the
    // program's clock wakes it anyway).
    void WakeForTest();
    // Tests: a shorter bound than kUploadWaitLimit for a stop's wait.
    void SetUploadWaitLimitForTest(std::chrono::milliseconds limit) { upload_wait_limit_ = limit; }
    std::unique_ptr<TimeStamp> GetLastSummaryTimeForTest() const;
    // Tests: whether CloseChannels releases memory (ResidentMemory) as the
    // daemon does; a test that turns it off turns it on again. The dropped
    // code pages come back by the page, and a sanitizer build's code is
    // large: a day of summaries spends minutes on page faults.
    static void SetMemoryReleaseForTest(bool release);

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    SummaryManager();

    // The scheduler thread.
    void Run();
    // One summary of the time, under summary_mutex_. wait: a stop's
    // summary (waits for an upload, writes at once); upload: counts for the
    // next upload request.
    void Summarize(const std::shared_ptr<TimeStamp>& t, bool wait, bool upload);
    void SummarizeOutage(const std::shared_ptr<TimeStamp>& t);
    void CountForUpload();
    void FinishSummary(std::int32_t mode);
    // At a start: a first boundary that has rows already counts as
    // summarised.
    void KeepRowsOfTheFirstBoundary(std::int32_t minutes);
    // Waits while an upload runs, at most kUploadWaitLimit (or the test's
    // bound).
    void WaitForUpload();
    std::vector<std::shared_ptr<SummaryChannel>> Channels() const;

    std::atomic<std::int32_t> period_minutes_{5};
    std::atomic<std::chrono::milliseconds> upload_wait_limit_{kUploadWaitLimit};
    std::atomic<std::int32_t> uploads_every_{2};
    // Under summary_mutex_.
    std::uint32_t summary_count_ = 0;
    // The last boundary summarised, under summary_mutex_; the epoch's start
    // before the first.
    Poco::Timestamp last_summary_{0};
    bool has_summarised_ = false;
    // Held for a whole summary: the scheduler's and a stop's never overlap.
    mutable std::mutex summary_mutex_;

    // The scheduler's stop flag and wake-up, and the thread members.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool waiting_ = false;
    Poco::Timestamp next_boundary_{0};
    // The Clock change listener that wakes the scheduler.
    int clock_listener_ = 0;
    std::unique_ptr<Poco::RunnableAdapter<SummaryManager>> runnable_;
    std::unique_ptr<Poco::Thread> thread_;
    std::atomic<bool> running_{false};
    // Serialises Start and Stop.
    std::mutex lifecycle_mutex_;

    mutable std::mutex channels_mutex_;
    std::vector<std::shared_ptr<SummaryChannel>> channels_;

    std::shared_ptr<SendSummaryLogController> upload_;
};

}  // namespace orvf
