#include "upload/SummaryManager.h"

#include <Poco/Exception.h>
#include <Poco/RunnableAdapter.h>
#include <Poco/Thread.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "database/OCHistoryDatabase.h"
#include "database/SummaryBackupDatabase.h"
#include "database/SummaryDatabase.h"
#include "foundation/Clock.h"
#include "foundation/LoggerLog.h"
#include "foundation/StdoutEcho.h"
#include "foundation/TimeStamp.h"
#include "platform/ResidentMemory.h"
#include "settings/LoggerSettingXmlManager.h"
#include "upload/SendSummaryLogController.h"
#include "upload/ServerSendManager.h"
#include "upload/SummaryChannel.h"
#include "upload/UploadCoreServices.h"

namespace orvf {

namespace {

const std::string kTag = "SummMgr";
// How often a stop's summary looks whether the upload has ended.
constexpr std::chrono::milliseconds kUploadPoll{100};
constexpr std::int32_t kDefaultPeriodMinutes = 5;
constexpr Poco::Timestamp::TimeDiff kMinute = 60 * 1000000;
std::atomic<bool> g_release_memory{true};

// The stamp without its microseconds below the millisecond: grid times are
// whole seconds and compare as such.
Poco::Timestamp WholeMilliseconds(const Poco::Timestamp& time) {
    const Poco::Timestamp::TimeVal value = time.epochMicroseconds();
    Poco::Timestamp::TimeVal rest = value % 1000;
    if (rest < 0) rest += 1000;
    return Poco::Timestamp(value - rest);
}

// The next grid boundary strictly after the time.
Poco::Timestamp NextBoundary(std::int32_t minutes, const Poco::Timestamp& time) {
    return WholeMilliseconds(TimeStamp::NextIntervalBoundary(minutes, TimeStamp(time))->GetTimestamp());
}

std::string Text(const TimeStamp& time) { return time.ToDateTimeString(); }

std::string Text(const Poco::Timestamp& time) { return TimeStamp(time).ToDateTimeString(); }

std::unique_ptr<TimeStamp> Copy(const std::shared_ptr<TimeStamp>& time) {
    return std::make_unique<TimeStamp>(*time);
}

}  // namespace

SummaryManager::SummaryManager()
    : runnable_(new Poco::RunnableAdapter<SummaryManager>(*this, &SummaryManager::Run)),
      upload_(std::make_shared<SendSummaryLogController>()) {
    // Under the scheduler's mutex: it either has not read the clock yet or
    // already waits, so the change is never missed.
    clock_listener_ = Clock::AddChangeListener([this] {
        std::lock_guard<std::mutex> lock(mutex_);
        wake_.notify_all();
    });
}

SummaryManager::~SummaryManager() {
    Clock::RemoveChangeListener(clock_listener_);
    try {
        Stop(0);
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "Stop fail. [" + std::string(e.what()) + "]");
    }
}

SummaryManager* SummaryManager::GetInstance() { return Singleton<SummaryManager>::Get(); }

void SummaryManager::ResetInstanceForTest() { Singleton<SummaryManager>::Reset(); }

std::int64_t SummaryManager::GetDelayToNextBoundary(std::int32_t minutes) {
    const Poco::Timestamp now = Clock::Now();
    return (NextBoundary(minutes, now) - WholeMilliseconds(now)) / 1000;
}

std::unique_ptr<TimeStamp> SummaryManager::BoundaryAtOrBefore(std::int32_t minutes, const TimeStamp& time) {
    // The boundary after the time one period earlier is the last one not
    // after the time.
    const Poco::Timestamp earlier = time.GetTimestamp() - static_cast<Poco::Timestamp::TimeDiff>(minutes) * kMinute;
    return std::make_unique<TimeStamp>(NextBoundary(minutes, earlier));
}

void SummaryManager::Start(std::int32_t period_minutes) {
    std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
    SummaryDatabase::GetInstance()->RecoverSummaryDatabase();
    if (period_minutes <= 0) {
        LoggerLog::Warning(kTag, "Summ interval err. [" + std::to_string(period_minutes) + "]");
        period_minutes = kDefaultPeriodMinutes;
    }
    period_minutes_ = period_minutes;
    std::int32_t every = LoggerSettingXmlManager::GetInstance()->GetSummaryCloudSendSummaryCount();
    if (every <= 0) every = 2;
    uploads_every_ = every;
    LoggerLog::Debug(kTag, "Snd summ cnt max:" + std::to_string(every));
    ServerSendManager::GetInstance()->SetSummaryUploadHook(upload_);
    if (thread_) return;
    KeepRowsOfTheFirstBoundary(period_minutes);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = false;
    }
    thread_ = std::make_unique<Poco::Thread>("SummMgr");
    thread_->start(*runnable_);
    running_ = true;
}

void SummaryManager::KeepRowsOfTheFirstBoundary(std::int32_t minutes) {
    const TimeStamp first(NextBoundary(minutes, Clock::Now()));
    if (!SummaryDatabase::GetInstance()->HasSummaryRowAt(first)) return;
    std::lock_guard<std::mutex> summary(summary_mutex_);
    if (has_summarised_ && first.GetTimestamp() <= last_summary_) return;
    // The last run's stop summary (or the one of its power failure, just
    // recovered) has that time: its rows are not replaced by a summary of
    // the few values read since, which go into the next boundary instead.
    LoggerLog::Info(kTag, "Summ rows exist [" + Text(first) + "]");
    last_summary_ = first.GetTimestamp();
    has_summarised_ = true;
}

void SummaryManager::Stop(std::int32_t mode) {
    std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_) {
        // A summary that runs is finished first; the thread then sees the
        // flag and ends without waiting for another boundary.
        thread_->join();
        thread_.reset();
    }
    running_ = false;
    FinishSummary(mode);
}

bool SummaryManager::IsRunning() const { return running_; }

void SummaryManager::AddSummaryChannel(const std::shared_ptr<SummaryChannel>& channel) {
    if (!channel) return;
    std::lock_guard<std::mutex> lock(channels_mutex_);
    channels_.push_back(channel);
}

std::vector<std::shared_ptr<SummaryChannel>> SummaryManager::Channels() const {
    std::lock_guard<std::mutex> lock(channels_mutex_);
    return channels_;
}

std::int32_t SummaryManager::GetPeriodMinutes() const { return period_minutes_; }

std::shared_ptr<SendSummaryLogController> SummaryManager::GetUploadController() const { return upload_; }

std::unique_ptr<TimeStamp> SummaryManager::GetNextBoundaryForTest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_ ? std::make_unique<TimeStamp>(next_boundary_) : nullptr;
}

void SummaryManager::WakeForTest() { wake_.notify_all(); }

void SummaryManager::SetMemoryReleaseForTest(bool release) { g_release_memory = release; }

std::unique_ptr<TimeStamp> SummaryManager::GetLastSummaryTimeForTest() const {
    std::lock_guard<std::mutex> lock(summary_mutex_);
    return has_summarised_ ? std::make_unique<TimeStamp>(last_summary_) : nullptr;
}

void SummaryManager::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The time the next boundary is counted from: the start, the boundary
    // just summarised, or the time the clock was seen set back to. Never a
    // fresh reading taken later: by then the clock may have passed the very
    // boundary that is due, which would be skipped.
    Poco::Timestamp from = Clock::Now();
    while (!stop_) {
        const std::int32_t minutes = period_minutes_;
        next_boundary_ = NextBoundary(minutes, from);
        waiting_ = true;
        const Poco::Timestamp now = Clock::Now();
        LoggerLog::Info(kTag, "Set next time [" +
                                  std::to_string(std::max<Poco::Timestamp::TimeDiff>(0, next_boundary_ - now) / 1000) +
                                  "]");
        bool went_back = false;
        Poco::Timestamp seen = from;
        for (Poco::Timestamp current = Clock::Now(); !stop_ && current < next_boundary_; current = Clock::Now()) {
            if (current < seen) {
                // The clock was set back: the boundary waited for may be far
                // ahead now, so the next one is counted from the time seen.
                went_back = true;
                from = current;
                break;
            }
            seen = current;
            const auto remaining = std::chrono::microseconds(next_boundary_ - current);
            wake_.wait_for(lock, std::min<std::chrono::microseconds>(remaining, kClockStepSlice));
        }
        waiting_ = false;
        if (stop_) break;
        if (went_back) {
            LoggerLog::Info(kTag, "Clock set back. [" + Text(from) + "]");
            continue;
        }
        lock.unlock();
        // Should the summary fail before its boundary is known, the next
        // one is still counted from a time past this one.
        from = Clock::Now();
        try {
            const auto due = std::shared_ptr<TimeStamp>(BoundaryAtOrBefore(minutes, TimeStamp(Clock::Now())));
            from = due->GetTimestamp();
            std::lock_guard<std::mutex> summary(summary_mutex_);
            if (has_summarised_ && due->GetTimestamp() <= last_summary_) {
                // The clock went back (or the boundary came early): that time
                // has its rows already.
                LoggerLog::Info(kTag, "Skip summ [" + Text(*due) + "] last [" + Text(last_summary_) + "]");
            } else {
                last_summary_ = due->GetTimestamp();
                has_summarised_ = true;
                Summarize(due, false, true);
            }
        } catch (const Poco::Exception& e) {
            LoggerLog::Error(kTag, "Summ err. [" + e.displayText() + "]");
        } catch (const std::exception& e) {
            LoggerLog::Error(kTag, "Summ err. [" + std::string(e.what()) + "]");
        }
        lock.lock();
    }
}

void SummaryManager::WaitForUpload() {
    ServerSendManager* sender = ServerSendManager::GetInstance();
    if (!sender->IsSendingSummaryLog()) return;
    LoggerLog::Debug(kTag, "Summ wait snd end.");
    const auto give_up = std::chrono::steady_clock::now() + upload_wait_limit_.load();
    while (sender->IsSendingSummaryLog()) {
        if (std::chrono::steady_clock::now() >= give_up) {
            LoggerLog::Warning(kTag, "Summ wait snd timeout.");
            return;
        }
        std::this_thread::sleep_for(kUploadPoll);
    }
}

void SummaryManager::CloseChannels(SummaryDatabaseBase* database,
                                   const std::vector<std::shared_ptr<SummaryChannel>>& channels,
                                   const std::shared_ptr<TimeStamp>& t, bool force, bool closing) {
    {
        // One line per row: echoed together rather than in thousands of writes.
        StdoutEcho::Batch echo_batch;
        database->StartSumm(Copy(t));
        for (const auto& channel : channels) channel->Summarize(t, closing);
        // The cache write is the daemon's largest moment: the code pages
        // the minutes since the last boundary and the summary ran through
        // go before it, not after, so that only the write's own are
        // resident beside its rows.
        if (g_release_memory) ResidentMemory::Release();
        database->EndSumm(Copy(t), force);
    }
    // A cache write frees megabytes of rows and texts at once; glibc keeps
    // such pages in the heap, and over the years of running they would stay
    // resident for nothing.
    if (g_release_memory) ResidentMemory::TrimHeap();
}

void SummaryManager::Summarize(const std::shared_ptr<TimeStamp>& t, bool wait, bool upload) {
    LoggerLog::Info(kTag, "Start Summ [" + Text(*t) + "] snd_need[" + (upload ? "1" : "0") + "]");
    if (wait) WaitForUpload();
    // A stop's summary (wait) is the channels' last.
    CloseChannels(SummaryDatabase::GetInstance(), Channels(), t, wait, wait);
    OCHistoryDatabase* history = OCHistoryDatabase::GetInstance();
    history->StartOutputControlHistoryData(Copy(t));
    history->CacheAverageRate(t);
    history->EndOutputControlHistoryData(Copy(t), wait);
    LoggerLog::Debug(kTag, std::string("Snd summ need:") + (upload ? "1" : "0") + " cnt:" +
                               std::to_string(summary_count_));
    if (upload) {
        ++summary_count_;
        CountForUpload();
    }
    UploadCoreServices::GetRegistered()->WriteErrorRateLog(t);
    LoggerLog::Info(kTag, "End Summ");
}

void SummaryManager::CountForUpload() {
    LoggerLog::Debug(kTag, "Snd summ cnt:" + std::to_string(summary_count_));
    const std::int32_t every = uploads_every_;
    if (summary_count_ % static_cast<std::uint32_t>(every) == 0) {
        summary_count_ = 0;
        ServerSendManager::GetInstance()->RequestSendSummaryLog();
    }
}

void SummaryManager::SummarizeOutage(const std::shared_ptr<TimeStamp>& t) {
    LoggerLog::Info(kTag, "Start Summ outage [" + Text(*t) + "]");
    // The summary database hands every row to the backup's cache as well.
    CloseChannels(SummaryBackupDatabase::GetInstance(), Channels(), t, true, true);
    LoggerLog::Info(kTag, "End Summ outage");
}

void SummaryManager::FinishSummary(std::int32_t mode) {
    if (Channels().empty()) return;
    LoggerLog::Info(kTag, "Stop summ.");
    try {
        std::lock_guard<std::mutex> summary(summary_mutex_);
        const std::int32_t minutes = period_minutes_;
        Poco::Timestamp stamp = NextBoundary(minutes, Clock::Now());
        // Never a time that has its rows already (the clock went back, or a
        // stop follows a stop within one period): the next boundary after it.
        if (has_summarised_ && stamp <= last_summary_) stamp = NextBoundary(minutes, last_summary_);
        const auto t = std::make_shared<TimeStamp>(stamp);
        last_summary_ = stamp;
        has_summarised_ = true;
        if (mode == 1) {
            SummarizeOutage(t);
        } else {
            Summarize(t, true, false);
        }
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "Stop summ err. [" + e.displayText() + "]");
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "Stop summ err. [" + std::string(e.what()) + "]");
    }
    std::lock_guard<std::mutex> lock(channels_mutex_);
    channels_.clear();
}

}  // namespace orvf
