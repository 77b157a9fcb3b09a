#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/Request.h"
#include "upload/SummaryUploadHook.h"

namespace Poco {
class Timer;
}

namespace orvf {

class SummaryRecordElement;
class TimeStamp;

// The summary upload: every few summaries the cycle asks for one, and a
// work item on the logger core's request channel waits a while (so that the
// summary database has written its rows), reads the unsent rows, sends
// them as "ReceiveLog" and, on "SUCCESS", marks exactly the rows sent that
// went out (by key, and only while they still hold the value sent). A
// failed upload keeps its rows for one resend ten seconds later (or at the
// next request); a failed resend gives up and leaves the rows unsent, and
// the next upload takes them again.
//
// What an upload reads: the unsent rows since the last upload (the window)
// and, from the catch-up time on, older unsent rows in whole groups of one
// time, oldest first, within the backlog budget (UnsentDataMaxCount); never
// more than SummaryDatabaseBase::MaxUploadRows() rows. When that was not all
// (the cap cut the rows, the backlog budget was used up), further uploads
// follow at once until the backlog is caught up. The catch-up time only
// passes a time once every row of it is known to be sent: not over rows
// cut by the cap or left unmarked, rows still in the database's cache, or
// rows written while the upload ran (the aggregation notes the time of
// every row it writes, NoteRowWritten).
//
// The flags (requested, uploading, last failed) sit under their own small
// lock, so a request or the question whether an upload runs never waits
// for an exchange; the upload itself runs under another lock on the
// request worker. Every wait for the server is bounded
// (ServerSendManager::WaitResult).
//
// Once the sends stop (StopUploads) no upload or resend starts: a request
// does nothing, a queued work item ends without sending, the retry is
// dropped, and an upload cut by the stop keeps nothing for a resend: its
// rows stay unsent in the summary database for the next start.
class SendSummaryLogController : public SummaryUploadHook,
                                 public std::enable_shared_from_this<SendSummaryLogController> {
public:
    using RecordList = std::vector<std::shared_ptr<SummaryRecordElement>>;

    // The work item of one upload.
    class SendLogRequest : public Request {
    public:
        // immediate: a follow-up of a full upload, without the wait.
        SendLogRequest(std::shared_ptr<SendSummaryLogController> controller, bool immediate);
        void Execute() override;

    protected:
        ~SendLogRequest() override;

    private:
        std::shared_ptr<SendSummaryLogController> controller_;
        const bool immediate_;
    };

    // How long a failed upload waits for its resend.
    static constexpr long kRetryDelayMs = 10000;

    SendSummaryLogController();
    ~SendSummaryLogController() override;

    SendSummaryLogController(const SendSummaryLogController&) = delete;
    SendSummaryLogController& operator=(const SendSummaryLogController&) = delete;

    // Queues an upload (and the output-control history's) unless one is
    // queued; does nothing without the cloud connection settings.
    void RequestSendSummaryLog() override;
    bool IsSendingSummaryLog() override { return IsSending(); }
    void StopUploads() override;
    bool IsStopped() const { return stopped_; }
    bool IsSending() const { return uploading_; }
    bool IsLastSendFailed() const { return last_failed_; }
    // Whether a work item is queued or running.
    bool IsRequested() const { return requested_; }

    // Run by the work item.
    void SendSummaryLog();
    void ResendSummaryLog();

    // The aggregation's note of a row it wrote: the catch-up time will not
    // pass it before an upload has read it.
    static void NoteRowWritten(const TimeStamp& time);

    // Tests.
    std::unique_ptr<TimeStamp> GetLastSentTime() const;
    std::unique_ptr<TimeStamp> GetCatchUpTime() const;
    std::size_t KeptRowCountForTest() const;
    // The resend's wait instead of kRetryDelayMs, for timers started later.
    void SetRetryDelayForTest(long milliseconds);

private:
    // What one upload read, for marking it and for its resend.
    struct Upload {
        RecordList records;
        std::unique_ptr<TimeStamp> from;
        std::unique_ptr<TimeStamp> to;
        std::unique_ptr<TimeStamp> since;
        std::unique_ptr<TimeStamp> last_taken;
        // The oldest row still in the summary database's cache when the
        // upload read (unread by it); null when none.
        std::unique_ptr<TimeStamp> oldest_cached;
        // Every day file of the times read could be read.
        bool read_whole = true;
    };

    // Posts a work item; under flags_mutex_. False when the controller is
    // going (nothing posted).
    bool PostLocked(bool immediate);
    // The wait before an upload; ends early when the daemon stops or the
    // controller goes.
    void WaitBeforeUpload();
    // Under upload_mutex_: sends the records and waits for the answer.
    bool Send(const RecordList& records);
    // Under upload_mutex_: marks the rows of the upload, moves the times on,
    // and tells whether more backlog waits.
    bool MarkSent(const Upload& upload);
    // Back to idle; posts a follow-up when asked.
    void Finish(bool follow_up);
    void StartRetryTimer();
    void StopRetryTimer();
    void OnRetryTimer(Poco::Timer& timer);

    const std::int32_t maximum_rows_;

    // The flags: read without a lock, changed under flags_mutex_.
    std::mutex flags_mutex_;
    std::atomic<bool> requested_{false};
    std::atomic<bool> uploading_{false};
    std::atomic<bool> last_failed_{false};

    // Held across an upload or resend.
    mutable std::mutex upload_mutex_;
    std::unique_ptr<TimeStamp> last_sent_;
    std::unique_ptr<TimeStamp> catch_up_;
    std::unique_ptr<Upload> kept_;

    std::mutex timer_mutex_;
    std::unique_ptr<Poco::Timer> retry_timer_;
    std::atomic<long> retry_delay_ms_{kRetryDelayMs};

    // Ends the wait before an upload when the controller goes or the
    // sends stop.
    std::mutex wait_mutex_;
    std::condition_variable wait_wake_;
    bool closing_ = false;
    std::atomic<bool> stopped_{false};
};

}  // namespace orvf
