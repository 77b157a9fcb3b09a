#pragma once

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "database/OutputControlHistoryData.h"
#include "database/OutputControlScheduleData.h"
#include "database/OvgrRprHistoryData.h"
#include "foundation/Singleton.h"
#include "message/PVXMLElement.h"

namespace orvf {

class Channel;
class SendRequestResult;
class ServerSendCommandRequest;
class SummaryUploadHook;
class TimeStamp;
class XmlNode;

// The one way to the cloud server: every request is queued on the manager's
// channel and its single worker runs the exchanges one at a time, in the
// order they were queued. Every send answers at once with the future of its
// result; the future is always fulfilled (an unsuccessful result when the
// request could not be built, was refused or was dropped at shutdown).
//
// Typed sends and Send may be called from any thread except the channel's own
// worker (which must not wait on a future). Builder exceptions pass to the
// caller of the typed send, and nothing is queued then. A caller that needs
// the result waits with WaitResult, which never waits for ever.
//
// Stop (the logger stops) ends every wait for the server at once: nothing is
// sent from then on, and every send that has no result yet is answered
// unsuccessfully (SendRequestResult::kCodeNotRun).
class ServerSendManager {
public:
    using ResultPtr = std::shared_ptr<SendRequestResult>;
    using ResultFuture = std::future<ResultPtr>;
    using ElementList = PVXMLElement::ElementList;

    virtual ~ServerSendManager();

    ServerSendManager(const ServerSendManager&) = delete;
    ServerSendManager& operator=(const ServerSendManager&) = delete;

    // Created on first use; its worker runs until Stop.
    static ServerSendManager* GetInstance();
    // Tests only: stops and joins the worker (a running exchange finishes,
    // queued ones are answered unsuccessfully) and drops the instance.
    static void ResetInstanceForTest();

    // Queues the request (ownership passes; its future must not have been
    // taken). A null request, and every request after Stop, answers an
    // unsuccessful result at once.
    ResultFuture Send(ServerSendCommandRequest* request);

    // For good: refuses every later send, answers every send that waits in
    // the queue or runs (kCodeNotRun), cuts the running exchange, stops the
    // summary upload (no upload or resend starts, its retry is dropped) and
    // joins the worker. Returns once the worker has ended; an exchange ends
    // at once when cut, only a look-up of the server's name runs to its own
    // end. Must not come from the worker itself.
    void Stop();
    bool IsStopped() const { return stopped_.load(); }

    // "ReceiveMeasurementData": resent summary rows.
    ResultFuture SendReceiveMeasurementData(const ElementList& records);
    // "ReceiveError": error rows with their own indexes.
    ResultFuture SendReceiveErrorList(const ElementList& records);
    // "ReceiveError": one error, index 1.
    ResultFuture SendReceiveError(const std::string& physical_id, const std::string& level,
                                  const std::string& error_code, std::unique_ptr<TimeStamp> time,
                                  const std::string& device_name, const std::string& device_number);
    // "OutputContactChanged": contact-change records.
    ResultFuture SendOutputContactChanged(const ElementList& records);
    // "ReceiveConfig" with the current SystemSetting.xml; unsuccessful at once
    // when the file cannot be loaded.
    ResultFuture SendReceiveConfig();
    // "ReceiveConfig" with the given tree; a non-empty url replaces the
    // plant's server URL.
    ResultFuture SendReceiveConfigToUrl(const std::string& url, std::unique_ptr<XmlNode> tree);
    // "ReplaceConfig" to the given url (always replaced).
    ResultFuture SendReplaceConfig(const std::string& plant_id, const std::string& logger_id,
                                   const std::string& logger_serial, const std::string& url);
    // "RelocateDevice" with the tree as data element.
    ResultFuture SendRelocateDevice(std::unique_ptr<XmlNode> tree);
    // "RelocateDevice" with one `l` per text.
    ResultFuture SendRelocateDeviceList(const std::vector<std::string>& texts);
    // "UpdateApplicationResponse".
    ResultFuture SendUpdateApplicationResponse(const std::string& status, const std::string& id,
                                               const std::string& detail);
    // "GetUseParticularThreshold".
    ResultFuture SendGetUseParticularThreshold();
    // "SendLoggerAlertMail".
    ResultFuture SendSendLoggerAlertMail(const std::string& error_level, std::unique_ptr<TimeStamp> time,
                                         const std::string& error_code, const std::string& error_description,
                                         const std::string& pcs_name, const std::string& device_name,
                                         const std::string& contact_number, const std::string& contact_name);
    // "GetDeviceConfigList".
    ResultFuture SendGetDeviceConfigList();
    // "UpdateOutputControlSchedule": the entries under the date text.
    ResultFuture SendUpdateOutputControlSchedule(const std::string& date,
                                                 const std::vector<OutputControlScheduleData>& entries);
    // "UpdateOutputControlHistory": a copy of the rows is sent.
    ResultFuture SendUpdateOutputControlHistory(const std::vector<std::shared_ptr<OutputControlHistoryData>>& rows);
    // "UpdateOvgrUprRprHistory": a copy of the rows is sent.
    ResultFuture SendUpdateOvgrUprRprHistory(const std::vector<std::shared_ptr<OvgrRprHistoryData>>& rows);
    // "UpdateDeviceConfig" with the device definition file; unsuccessful at
    // once when the file does not load.
    ResultFuture SendUpdateDeviceConfig(const std::string& file_name);

    // Forwarded to the summary upload; nothing / false while none is
    // registered.
    void RequestSendSummaryLog();
    bool IsSendingSummaryLog();
    // Registers the summary upload (null unregisters). The manager keeps it
    // until it is replaced or the manager ends, after the worker has stopped.
    void SetSummaryUploadHook(std::shared_ptr<SummaryUploadHook> hook);

    // Whether a request is queued and not yet taken by the worker.
    bool HasPending() const;

    // The result of a send, waited for within bounds: as long as the worker
    // keeps moving (an exchange started or ended less than
    // ResultWaitWindow() ago), and no longer once it has stood still for that
    // long. Every exchange ends within the cloud access time-out (the look-up
    // of the server's name aside) and the queue runs in order, so a caller
    // with n requests ahead of its own waits at most (n + 1) windows, and one
    // window when the worker hangs. The time the worker spends building a
    // document is not counted (up to kDocumentBuildLimit). When time runs
    // out (or the future is not valid, or the caller is the send worker
    // itself, which would wait for its own work) the answer is an
    // unsuccessful result with kCodeWaitTimeout; the request may still run
    // later. A result that came is taken from the future; after a time-out
    // the future stays as it was. Once the sends are stopped (Stop) every
    // wait ends at once: a result not there answers kCodeNotRun.
    static ResultPtr WaitResult(ResultFuture& future);
    // One exchange at its longest: the daemon setting `CloudAccessTimeout`
    // plus kResultWaitMargin for what the worker does around it.
    static std::chrono::milliseconds ResultWaitWindow();
    static constexpr std::chrono::milliseconds kResultWaitMargin{5000};
    // The longest a document build may hold a waiter before its window
    // starts; a build is local work and far shorter, this only bounds a hang.
    static constexpr std::chrono::milliseconds kDocumentBuildLimit{300000};
    // Tests only: the margin of the window instead of kResultWaitMargin, so
    // that waits for a hanging worker take a fraction of the real ones.
    static void SetResultWaitMarginForTest(std::chrono::milliseconds margin);

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    ServerSendManager();

    static ResultFuture FailedFuture();
    static ResultPtr FailedResult(int code);
    std::shared_ptr<SummaryUploadHook> Hook() const;

    std::unique_ptr<Channel> channel_;
    std::shared_ptr<SummaryUploadHook> hook_;
    mutable std::mutex hook_mutex_;
    std::atomic<bool> stopped_{false};
    // Stop against Stop: the channel is stopped and joined once.
    mutable std::mutex stop_mutex_;
};

}  // namespace orvf
