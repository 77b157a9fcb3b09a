#include "upload/SendSummaryLogController.h"

#include <Poco/Exception.h>
#include <Poco/Timer.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <string>
#include <utility>

#include "database/SummaryDatabase.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingXmlManager.h"
#include "upload/OCHistorySendManager.h"
#include "upload/SendRequestResult.h"
#include "upload/ServerSendCommandRequest.h"
#include "upload/ServerSendCommandRequestCreator.h"
#include "upload/ServerSendManager.h"
#include "upload/UploadCoreServices.h"
#include "message/SummaryRecordElement.h"

namespace orvf {

namespace {

const std::string kTag = "SSLC";
constexpr Poco::Timestamp::TimeVal kNone = std::numeric_limits<Poco::Timestamp::TimeVal>::max();

// The oldest time of the rows the aggregation wrote since the last take.
std::atomic<Poco::Timestamp::TimeVal> g_oldest_noted{kNone};

Poco::Timestamp::TimeVal TakeNoted() { return g_oldest_noted.exchange(kNone); }

Poco::Timestamp::TimeVal PeekNoted() { return g_oldest_noted.load(); }

std::unique_ptr<TimeStamp> Copy(const TimeStamp& time) { return std::make_unique<TimeStamp>(time); }

// Lowers the stamp to the time given in microseconds (kNone: unchanged).
void LowerTo(std::unique_ptr<TimeStamp>& stamp, Poco::Timestamp::TimeVal time) {
    if (time != kNone && time < stamp->GetTimestamp().epochMicroseconds()) {
        stamp = std::make_unique<TimeStamp>(Poco::Timestamp(time));
    }
}

// The oldest time of the rows the summary database has not written yet.
std::unique_ptr<TimeStamp> OldestCachedRow() {
    const std::string oldest = SummaryDatabase::GetInstance()->OldestCachedTime();
    if (oldest.empty()) return nullptr;
    try {
        return TimeStamp::ParseDateTime(oldest);
    } catch (const Poco::Exception&) {
        return nullptr;
    }
}

std::string Flag(bool flag) { return flag ? "1" : "0"; }

}  // namespace

// ---- Work item ----

SendSummaryLogController::SendLogRequest::SendLogRequest(std::shared_ptr<SendSummaryLogController> controller,
                                                         bool immediate)
    : controller_(std::move(controller)), immediate_(immediate) {}

SendSummaryLogController::SendLogRequest::~SendLogRequest() {
    // Released without running (the request channel stopped): the next
    // request may post again.
    if (controller_) controller_->requested_ = false;
}

void SendSummaryLogController::SendLogRequest::Execute() {
    const std::shared_ptr<SendSummaryLogController> controller = std::move(controller_);
    if (!controller) return;
    try {
        if (controller->IsStopped()) {
            LoggerLog::Debug(kTag, "Snd summ dat not started. sends stopped");
            controller->Finish(false);
        } else if (!controller->IsLastSendFailed()) {
            if (!immediate_) controller->WaitBeforeUpload();
            controller->SendSummaryLog();
        } else {
            controller->ResendSummaryLog();
        }
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "Snd summ dat err. [" + e.displayText() + "]");
        controller->Finish(false);
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "Snd summ dat err. [" + std::string(e.what()) + "]");
        controller->Finish(false);
    }
}

// ---- Controller ----

SendSummaryLogController::SendSummaryLogController()
    : maximum_rows_(LoggerSettingXmlManager::GetInstance()->GetUnsentDataMaxCount()),
      last_sent_(TimeStamp::Now()),
      catch_up_(TimeStamp::DayStart(*TimeStamp::Now(), -3)) {}

SendSummaryLogController::~SendSummaryLogController() {
    {
        std::lock_guard<std::mutex> lock(wait_mutex_);
        closing_ = true;
    }
    wait_wake_.notify_all();
    StopRetryTimer();
}

void SendSummaryLogController::NoteRowWritten(const TimeStamp& time) {
    const Poco::Timestamp::TimeVal value = time.GetTimestamp().epochMicroseconds();
    Poco::Timestamp::TimeVal oldest = g_oldest_noted.load();
    while (value < oldest && !g_oldest_noted.compare_exchange_weak(oldest, value)) {
    }
}

void SendSummaryLogController::StopUploads() {
    {
        std::lock_guard<std::mutex> lock(wait_mutex_);
        stopped_ = true;
    }
    wait_wake_.notify_all();
    StopRetryTimer();
    std::lock_guard<std::mutex> lock(flags_mutex_);
    if (last_failed_ && !requested_) {
        // Its resend will not go out: the rows stay unsent in the database.
        LoggerLog::Debug(kTag, "Snd summ retry dropped. sends stopped");
        last_failed_ = false;
        uploading_ = false;
    }
}

void SendSummaryLogController::RequestSendSummaryLog() {
    if (stopped_) {
        LoggerLog::Debug(kTag, "Snd summ req refused. sends stopped");
        return;
    }
    if (!SystemSettingXmlManager::GetInstance()->IsCloudConnectionState()) {
        std::lock_guard<std::mutex> lock(flags_mutex_);
        if (last_failed_ && !requested_) {
            // Its resend can no longer go out: the rows stay unsent in the
            // database for a later upload, and nothing waits for it.
            LoggerLog::Debug(kTag, "Snd summ retry dropped. no cloud setting");
            last_failed_ = false;
            uploading_ = false;
        }
        return;
    }
    bool posted = false;
    {
        std::lock_guard<std::mutex> lock(flags_mutex_);
        LoggerLog::Debug(kTag, "Snd summ req? snding:" + Flag(requested_) + " last fail:" + Flag(last_failed_));
        // One work item at a time: a failed upload clears requested, so its
        // resend is posted by the next request.
        if (!requested_) {
            PostLocked(false);
            posted = true;
        }
    }
    if (posted) OCHistorySendManager::GetInstance()->SendOutputControlHistoryToCloud(true);
}

bool SendSummaryLogController::PostLocked(bool immediate) {
    std::shared_ptr<SendSummaryLogController> self = weak_from_this().lock();
    if (!self) return false;
    requested_ = true;
    UploadCoreServices::GetRegistered()->PushRequest(new SendLogRequest(std::move(self), immediate));
    return true;
}

void SendSummaryLogController::WaitBeforeUpload() {
    const std::int32_t wait_ms = LoggerSettingXmlManager::GetInstance()->GetAfterSummaryCloudSendInterval();
    LoggerLog::Debug(kTag, "Snd summ wait:" + std::to_string(wait_ms) + "ms");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    const std::shared_ptr<UploadCoreServices> core = UploadCoreServices::GetRegistered();
    std::unique_lock<std::mutex> lock(wait_mutex_);
    while (!closing_ && !stopped_ && !core->IsStopRequested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) break;
        // The stop's first step (StopUploads) wakes it: no look every so often.
        wait_wake_.wait_for(lock, until - now);
    }
}

bool SendSummaryLogController::Send(const RecordList& records) {
    ServerSendCommandRequest* request = nullptr;
    try {
        request = ServerSendCommandRequestCreator::CreateReceiveLog(
            ServerSendCommandRequestCreator::ElementList(records.begin(), records.end()));
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "Snd summ dat build err. [" + e.displayText() + "]");
        return false;
    }
    ServerSendManager::ResultFuture future = ServerSendManager::GetInstance()->Send(request);
    const ServerSendManager::ResultPtr result = ServerSendManager::WaitResult(future);
    return result && result->IsSuccess();
}

void SendSummaryLogController::SendSummaryLog() {
    std::lock_guard<std::mutex> lock(upload_mutex_);
    LoggerLog::Info(kTag, "Snd summ dat start.");
    auto upload = std::make_unique<Upload>();
    // Every row written before now is in a day file or in the cache now.
    LowerTo(catch_up_, TakeNoted());
    upload->from = Copy(*last_sent_);
    upload->to = TimeStamp::Now();
    upload->since = Copy(*catch_up_);
    upload->oldest_cached = OldestCachedRow();
    kept_.reset();
    {
        std::lock_guard<std::mutex> flags(flags_mutex_);
        uploading_ = true;
    }
    upload->last_taken = SummaryDatabase::GetInstance()->GetSummaryDataFromDateAndNotSent(
        *upload->from, *upload->to, *upload->since, maximum_rows_, upload->records, &upload->read_whole);
    if (Send(upload->records)) {
        const bool more = MarkSent(*upload);
        LoggerLog::Info(kTag, "Snd summ dat end.");
        Finish(more);
        return;
    }
    if (stopped_) {
        // Cut by the stop: no resend will go; the database keeps the rows
        // unsent and the times read stay where they were.
        LoggerLog::Warning(kTag, "Snd summ dat failed. sends stopped");
        Finish(false);
        return;
    }
    LoggerLog::Warning(kTag, "Snd summ dat failed. retry");
    kept_ = std::move(upload);
    {
        std::lock_guard<std::mutex> flags(flags_mutex_);
        requested_ = false;
        last_failed_ = true;
    }
    StartRetryTimer();
}

void SendSummaryLogController::ResendSummaryLog() {
    std::lock_guard<std::mutex> lock(upload_mutex_);
    LoggerLog::Info(kTag, "ReSnd sum dat start.");
    std::unique_ptr<Upload> upload = std::move(kept_);
    if (!upload || upload->records.empty() || stopped_) {
        Finish(false);
        return;
    }
    if (Send(upload->records)) {
        const bool more = MarkSent(*upload);
        LoggerLog::Info(kTag, "ReSnd summ dat end.");
        Finish(more);
    } else {
        // The rows stay unsent; the next upload reads them again, as neither
        // the last sent time nor the catch-up time has moved.
        LoggerLog::Warning(kTag, "ReSnd summ dat failed. no retry");
        Finish(false);
    }
}

bool SendSummaryLogController::MarkSent(const Upload& upload) {
    if (!upload.from || !upload.to || !upload.since || !upload.last_taken) {
        LoggerLog::Warning(kTag, "timestamp not set");
        return false;
    }
    const std::size_t marked = SummaryDatabase::GetInstance()->UdSummDatInSent(upload.records);
    const std::size_t backlog = static_cast<std::size_t>(
        std::count_if(upload.records.begin(), upload.records.end(),
                      [&](const std::shared_ptr<SummaryRecordElement>& record) { return record->Time() < *upload.from; }));
    const bool cut = upload.records.size() >= SummaryDatabaseBase::MaxUploadRows();
    const bool budget_used = maximum_rows_ > 0 && backlog >= static_cast<std::size_t>(maximum_rows_);
    // Every row read went out and is marked, and no file went unread: no
    // row before the times read is left behind.
    const bool complete = upload.read_whole && !cut && marked == upload.records.size();
    std::unique_ptr<TimeStamp> catch_up;
    if (!complete) {
        catch_up = Copy(*upload.since);
    } else if (!budget_used) {
        catch_up = Copy(*upload.to);
    } else {
        catch_up = Copy(*upload.last_taken);
    }
    if (upload.oldest_cached) LowerTo(catch_up, upload.oldest_cached->GetTimestamp().epochMicroseconds());
    LowerTo(catch_up, PeekNoted());
    catch_up_ = std::move(catch_up);
    last_sent_ = Copy(*upload.to);
    LoggerLog::Debug(kTag, "Snd summ marked:" + std::to_string(marked) + "/" + std::to_string(upload.records.size()) +
                               " catch up:" + catch_up_->ToDateTimeString());
    return (cut || budget_used) && marked > 0;
}

void SendSummaryLogController::Finish(bool follow_up) {
    const bool connected = follow_up && SystemSettingXmlManager::GetInstance()->IsCloudConnectionState();
    std::lock_guard<std::mutex> lock(flags_mutex_);
    uploading_ = false;
    last_failed_ = false;
    if (connected) {
        // Requested stays set from this upload to the next, so that no one
        // looking without the lock sees the chain as ended in between.
        LoggerLog::Debug(kTag, "Snd summ backlog left. next upload");
        if (PostLocked(true)) return;
    }
    requested_ = false;
}

void SendSummaryLogController::StartRetryTimer() {
    StopRetryTimer();
    std::lock_guard<std::mutex> lock(timer_mutex_);
    // Set before StopUploads stops the timer: none starts after it.
    if (stopped_) return;
    retry_timer_ = std::make_unique<Poco::Timer>(retry_delay_ms_.load(), 0);
    retry_timer_->start(Poco::TimerCallback<SendSummaryLogController>(*this, &SendSummaryLogController::OnRetryTimer));
}

void SendSummaryLogController::StopRetryTimer() {
    std::unique_ptr<Poco::Timer> timer;
    {
        std::lock_guard<std::mutex> lock(timer_mutex_);
        timer = std::move(retry_timer_);
    }
    // Waits for a callback that runs; the callback takes none of the locks
    // held here.
    if (timer) timer->stop();
}

void SendSummaryLogController::OnRetryTimer(Poco::Timer&) {
    try {
        if (last_failed_ && !stopped_) RequestSendSummaryLog();
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "Retry err. [" + std::string(e.what()) + "]");
    }
}

std::unique_ptr<TimeStamp> SendSummaryLogController::GetLastSentTime() const {
    std::lock_guard<std::mutex> lock(upload_mutex_);
    return Copy(*last_sent_);
}

std::unique_ptr<TimeStamp> SendSummaryLogController::GetCatchUpTime() const {
    std::lock_guard<std::mutex> lock(upload_mutex_);
    return Copy(*catch_up_);
}

void SendSummaryLogController::SetRetryDelayForTest(long milliseconds) {
    if (milliseconds > 0) retry_delay_ms_ = milliseconds;
}

std::size_t SendSummaryLogController::KeptRowCountForTest() const {
    std::lock_guard<std::mutex> lock(upload_mutex_);
    return kept_ ? kept_->records.size() : 0;
}

}  // namespace orvf
