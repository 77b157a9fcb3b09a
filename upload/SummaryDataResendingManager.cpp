/*
 * Runs one resend at a time on a background thread. StartResending stores the period and id under
 * mutex_ and launches ResendProc, which copies them, goes through the period day by day, reads the
 * rows from the database and sends them in chunks, taking each result before the next request.
 * running_ drops when ResendProc ends, while thread_ stays set until a later start or Close joins
 * it. closing_ is never cleared, so an instance that was closed starts nothing again.
 */
#include "upload/SummaryDataResendingManager.h"

#include <Poco/Exception.h>
#include <Poco/RunnableAdapter.h>
#include <Poco/Thread.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "database/SummaryDatabase.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeSpan.h"
#include "foundation/TimeStamp.h"
#include "upload/SendRequestResult.h"
#include "upload/ServerSendManager.h"
#include "message/SummaryRecordElement.h"

namespace orvf {

namespace {

const std::string kTag = "SummDatReSndMgr";

}  // namespace

// The adapter calls ResendProc on this object, so the object must outlive the thread; the
// destructor's Close joins it first.
SummaryDataResendingManager::SummaryDataResendingManager()
    : runnable_(new Poco::RunnableAdapter<SummaryDataResendingManager>(*this,
                                                                       &SummaryDataResendingManager::ResendProc)) {}

SummaryDataResendingManager::~SummaryDataResendingManager() { Close(); }

void SummaryDataResendingManager::Close() {
    // Set before mutex_ is taken: a start that gets the lock later sees the flag and refuses, and
    // one that had it earlier has left its thread in thread_ to be joined here.
    closing_ = true;
    std::unique_ptr<Poco::Thread> thread;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        thread = std::move(thread_);
    }
    // Joined outside the lock, because ResendProc takes mutex_ to copy its parameters and again to
    // finish; holding it here would deadlock. A second Close finds no thread and returns.
    if (thread) thread->join();
}

void SummaryDataResendingManager::StopInstance() {
    if (SummaryDataResendingManager* instance = Singleton<SummaryDataResendingManager>::Peek()) instance->Close();
}

SummaryDataResendingManager* SummaryDataResendingManager::GetInstance() {
    return Singleton<SummaryDataResendingManager>::Get();
}

void SummaryDataResendingManager::ResetInstanceForTest() { Singleton<SummaryDataResendingManager>::Reset(); }

void SummaryDataResendingManager::SetChunkRowsForTest(std::size_t rows) {
    // Zero is ignored, since a step of 0 rows would keep the chunk loop from advancing.
    if (rows > 0) chunk_rows_.store(rows);
}

bool SummaryDataResendingManager::StartResending(const std::shared_ptr<TimeStamp>& from,
                                                 const std::shared_ptr<TimeStamp>& to, const std::string& id) {
    std::unique_ptr<Poco::Thread> finished;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (running_) return false;
        // A thread that has ended is joined before the next one starts.
        finished = std::move(thread_);
    }
    if (finished) finished->join();
    std::lock_guard<std::mutex> lock(mutex_);
    // The lock was released for the join, so another caller may have started a resend or Close may
    // have run; the state is checked again.
    if (running_ || thread_ || closing_) return false;
    from_ = from;
    to_ = to;
    id_ = id;
    try {
        thread_ = std::make_unique<Poco::Thread>("SummDatReSnd");
        // Set before the thread starts, with mutex_ held: the new thread waits at its first lock
        // until this call returns, so it reads complete parameters and its ReleaseThread cannot be
        // overwritten.
        running_ = true;
        thread_->start(*runnable_);
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "StartResending fail. [" + e.displayText() + "]");
        // Undone so that a later call can try again instead of being refused.
        running_ = false;
        thread_.reset();
        return false;
    }
    return true;
}

bool SummaryDataResendingManager::IsResending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

void SummaryDataResendingManager::ReleaseThread() {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
}

void SummaryDataResendingManager::ResendProc() {
    try {
        std::shared_ptr<TimeStamp> from;
        std::shared_ptr<TimeStamp> to;
        std::string id;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            from = from_;
            to = to_;
            id = id_;
        }
        LoggerLog::Debug(kTag, "Snd Mm dat start ");
        std::vector<std::shared_ptr<TimeSpan>> days;
        TimeStamp::SplitIntoDays(from, to, days);
        bool failed = false;
        for (const auto& day : days) {
            // A failure or a closing skips the remaining days before the next database query.
            if (failed || closing_) break;
            SummaryDatabase::RecordList rows;
            SummaryDatabase::GetInstance()->GetSummaryDataFromDateAndId(*day->begin_, *day->end_, id, rows);
            if (rows.empty()) continue;
            // Read once per day, so that every chunk of the day is cut with the same size.
            const std::size_t chunk_rows = chunk_rows_.load();
            // With 25000 rows and chunks of 10000 the requests hold 10000, 10000 and 5000 rows.
            for (std::size_t start = 0; start < rows.size(); start += chunk_rows) {
                if (closing_) {
                    // Counts as a failure, so the day is not logged as sent.
                    failed = true;
                    break;
                }
                const std::size_t end = std::min(rows.size(), start + chunk_rows);
                const ServerSendManager::ElementList chunk(rows.begin() + static_cast<std::ptrdiff_t>(start),
                                                           rows.begin() + static_cast<std::ptrdiff_t>(end));
                ServerSendManager::ResultFuture future =
                    ServerSendManager::GetInstance()->SendReceiveMeasurementData(chunk);
                const ServerSendManager::ResultPtr result = ServerSendManager::WaitResult(future);
                // A missing result is treated like an unsuccessful one.
                if (!result || !result->IsSuccess()) {
                    LoggerLog::Warning(kTag, "Snd RcvMmDat fail.");
                    failed = true;
                    break;
                }
            }
            if (!failed) LoggerLog::Debug(kTag, "Snd dat success.");
        }
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "ResendProc fail. [" + e.displayText() + "]");
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "ResendProc fail. [" + std::string(e.what()) + "]");
    }
    // Reached after a caught exception too; while running_ stayed true, every later start would be
    // refused.
    ReleaseThread();
}

}  // namespace orvf
