#include "upload/ServerSendManager.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <utility>

#include "foundation/Channel.h"
#include "foundation/LoggerLog.h"
#include "foundation/Singleton.h"
#include "foundation/TimeStamp.h"
#include "foundation/XmlNode.h"
#include "platform/MqttIf.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingXmlManager.h"
#include "upload/SendRequestResult.h"
#include "upload/ServerSendCommandRequest.h"
#include "upload/ServerSendCommandRequestCreator.h"
#include "upload/SummaryUploadHook.h"

namespace orvf {

namespace {

const std::string kTag = "SvrSndMgr";
// How often a waiter looks whether a document build has ended.
const auto kBuildCheck = std::chrono::milliseconds(50);

}  // namespace

namespace {

// The stop of the sends outlives the manager that stopped them (a request
// may still go at exit); a new manager, or a test's reset, lifts it.
void ResumeAfterStop() {
    ServerSendCommandRequest::ResumeSends();
    MqttIf::ResumeExchanges();
}

}  // namespace

ServerSendManager::ServerSendManager() : channel_(new Channel(1)) {
    static const bool registered = [] {
        SingletonRegistry::Register(&ResumeAfterStop);
        return true;
    }();
    (void)registered;
    ResumeAfterStop();
    channel_->Start();
}

ServerSendManager::~ServerSendManager() {
    // The worker finishes its exchange and stops; requests still queued are
    // released and answer their futures unsuccessfully. The summary upload
    // goes after the worker, as it may have sends of its own in the queue.
    {
        std::lock_guard<std::mutex> lock(stop_mutex_);
        channel_.reset();
    }
    std::lock_guard<std::mutex> lock(hook_mutex_);
    hook_.reset();
}

void ServerSendManager::Stop() {
    stopped_ = true;
    // The summary upload first, so that an upload whose wait ends now knows
    // why and keeps nothing for a resend; then the waiters: nobody waits for
    // the server from here.
    if (const std::shared_ptr<SummaryUploadHook> hook = Hook()) hook->StopUploads();
    ServerSendCommandRequest::StopSends();
    MqttIf::AbortExchanges();
    std::lock_guard<std::mutex> lock(stop_mutex_);
    if (!channel_) return;
    LoggerLog::Info(kTag, "Stop sends.");
    // The cut exchange ends, and the requests still queued are released
    // without running (answered already).
    channel_.reset();
}

ServerSendManager* ServerSendManager::GetInstance() { return Singleton<ServerSendManager>::Get(); }

// Destroyed outside the guard: nothing the worker runs may wait for it.
void ServerSendManager::ResetInstanceForTest() { Singleton<ServerSendManager>::Reset(); }

ServerSendManager::ResultPtr ServerSendManager::FailedResult(int code) {
    return std::make_shared<SendRequestResult>(code);
}

ServerSendManager::ResultFuture ServerSendManager::FailedFuture() {
    std::promise<ResultPtr> promise;
    promise.set_value(FailedResult(SendRequestResult::kCodeNotRun));
    return promise.get_future();
}

namespace {
std::atomic<std::int64_t> g_result_wait_margin_ms{ServerSendManager::kResultWaitMargin.count()};
}  // namespace

std::chrono::milliseconds ServerSendManager::ResultWaitWindow() {
    const std::int32_t seconds = LoggerSettingXmlManager::GetInstance()->GetCloudAccessTimeout();
    return std::chrono::seconds(seconds) + std::chrono::milliseconds(g_result_wait_margin_ms.load());
}

void ServerSendManager::SetResultWaitMarginForTest(std::chrono::milliseconds margin) {
    g_result_wait_margin_ms = margin.count();
}

ServerSendManager::ResultPtr ServerSendManager::WaitResult(ResultFuture& future) {
    if (!future.valid()) {
        LoggerLog::Warning(kTag, "No send result to wait for.");
        return FailedResult(SendRequestResult::kCodeWaitTimeout);
    }
    try {
        // Stopped: every request was answered, and nothing else will be.
        if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
            ServerSendCommandRequest::AreSendsStopped()) {
            return FailedResult(SendRequestResult::kCodeNotRun);
        }
        if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            if (ServerSendCommandRequest::IsExecutingOnThisThread()) {
                LoggerLog::Error(kTag, "Send result wait on the send worker refused.");
                return FailedResult(SendRequestResult::kCodeWaitTimeout);
            }
            const std::chrono::milliseconds window = ResultWaitWindow();
            const auto start = std::chrono::steady_clock::now();
            for (;;) {
                // Measured from whichever is later: the start of the wait or
                // the worker's last step. Building a document is the
                // daemon's own work, not the server's: the window starts
                // with the exchange, and the build has a bound of its own.
                const auto last = ServerSendCommandRequest::LastActivity();
                const auto now = std::chrono::steady_clock::now();
                if (ServerSendCommandRequest::IsBuildingDocument() && now < last + kDocumentBuildLimit) {
                    if (future.wait_until(std::min(last + kDocumentBuildLimit, now + kBuildCheck)) ==
                        std::future_status::ready) {
                        break;
                    }
                    continue;
                }
                const auto give_up = std::max(start, last) + window;
                if (now >= give_up) {
                    LoggerLog::Warning(kTag, "Send result wait timeout.");
                    return FailedResult(SendRequestResult::kCodeWaitTimeout);
                }
                if (future.wait_until(give_up) == std::future_status::ready) break;
            }
        }
        ResultPtr result = future.get();
        return result ? result : FailedResult(SendRequestResult::kCodeNotRun);
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "Send result wait fail. [" + std::string(e.what()) + "]");
        return FailedResult(SendRequestResult::kCodeNotRun);
    }
}

ServerSendManager::ResultFuture ServerSendManager::Send(ServerSendCommandRequest* request) {
    if (request == nullptr) {
        LoggerLog::Warning(kTag, "No request to send.");
        return FailedFuture();
    }
    if (stopped_) {
        // Released here: its own end answers its future, which nobody took.
        LoggerLog::Debug(kTag, "Send refused: the logger stops.");
        request->release();
        return FailedFuture();
    }
    ResultFuture future;
    try {
        // Taken before posting: the worker may run and release the request
        // at any time after that.
        future = request->GetFuture();
    } catch (const std::future_error&) {
        LoggerLog::Error(kTag, "Request future already taken; not sent.");
        request->release();
        return FailedFuture();
    }
    {
        std::lock_guard<std::mutex> lock(stop_mutex_);
        if (channel_) {
            channel_->Post(request);
            return future;
        }
    }
    // Stopped meanwhile: answered not run at its release.
    request->release();
    return future;
}

ServerSendManager::ResultFuture ServerSendManager::SendReceiveMeasurementData(const ElementList& records) {
    return Send(ServerSendCommandRequestCreator::CreateReceiveMeasurementData(records));
}

ServerSendManager::ResultFuture ServerSendManager::SendReceiveErrorList(const ElementList& records) {
    return Send(ServerSendCommandRequestCreator::CreateReceiveErrorList(records));
}

ServerSendManager::ResultFuture ServerSendManager::SendReceiveError(const std::string& physical_id,
                                                                   const std::string& level,
                                                                   const std::string& error_code,
                                                                   std::unique_ptr<TimeStamp> time,
                                                                   const std::string& device_name,
                                                                   const std::string& device_number) {
    return Send(ServerSendCommandRequestCreator::CreateReceiveError(physical_id, level, error_code, std::move(time),
                                                                    device_name, device_number));
}

ServerSendManager::ResultFuture ServerSendManager::SendOutputContactChanged(const ElementList& records) {
    return Send(ServerSendCommandRequestCreator::CreateOutputContactChanged(records));
}

ServerSendManager::ResultFuture ServerSendManager::SendReceiveConfig() {
    std::unique_ptr<XmlNode> tree = SystemSettingXmlManager::GetInstance()->LoadCurrentSystemSettingXmlNode();
    if (!tree) {
        // Nothing to send; the loader has reported why.
        LoggerLog::Warning(kTag, "ReceiveConfig not sent (no settings).");
        return FailedFuture();
    }
    return Send(ServerSendCommandRequestCreator::CreateReceiveConfig(std::move(tree)));
}

ServerSendManager::ResultFuture ServerSendManager::SendReceiveConfigToUrl(const std::string& url,
                                                                         std::unique_ptr<XmlNode> tree) {
    ServerSendCommandRequest* request = ServerSendCommandRequestCreator::CreateReceiveConfig(std::move(tree));
    if (request != nullptr && !url.empty()) request->SetUrl(url);
    return Send(request);
}

ServerSendManager::ResultFuture ServerSendManager::SendReplaceConfig(const std::string& plant_id,
                                                                    const std::string& logger_id,
                                                                    const std::string& logger_serial,
                                                                    const std::string& url) {
    ServerSendCommandRequest* request =
        ServerSendCommandRequestCreator::CreateReplaceConfig(plant_id, logger_id, logger_serial);
    if (request != nullptr) request->SetUrl(url);
    return Send(request);
}

ServerSendManager::ResultFuture ServerSendManager::SendRelocateDevice(std::unique_ptr<XmlNode> tree) {
    return Send(ServerSendCommandRequestCreator::CreateRelocateDevice(std::move(tree)));
}

ServerSendManager::ResultFuture ServerSendManager::SendRelocateDeviceList(const std::vector<std::string>& texts) {
    return Send(ServerSendCommandRequestCreator::CreateRelocateDeviceList(texts));
}

ServerSendManager::ResultFuture ServerSendManager::SendUpdateApplicationResponse(const std::string& status,
                                                                                const std::string& id,
                                                                                const std::string& detail) {
    return Send(ServerSendCommandRequestCreator::CreateUpdateApplicationResponse(status, id, detail));
}

ServerSendManager::ResultFuture ServerSendManager::SendGetUseParticularThreshold() {
    return Send(ServerSendCommandRequestCreator::CreateGetUseParticularThreshold());
}

ServerSendManager::ResultFuture ServerSendManager::SendSendLoggerAlertMail(
    const std::string& error_level, std::unique_ptr<TimeStamp> time, const std::string& error_code,
    const std::string& error_description, const std::string& pcs_name, const std::string& device_name,
    const std::string& contact_number, const std::string& contact_name) {
    return Send(ServerSendCommandRequestCreator::CreateSendLoggerAlertMail(error_level, std::move(time), error_code,
                                                                           error_description, pcs_name, device_name,
                                                                           contact_number, contact_name));
}

ServerSendManager::ResultFuture ServerSendManager::SendGetDeviceConfigList() {
    return Send(ServerSendCommandRequestCreator::CreateGetDeviceConfigList());
}

ServerSendManager::ResultFuture ServerSendManager::SendUpdateOutputControlSchedule(
    const std::string& date, const std::vector<OutputControlScheduleData>& entries) {
    return Send(ServerSendCommandRequestCreator::CreateUpdateOutputControlSchedule(date, entries));
}

namespace {

// Copies of the rows: the caller keeps its own, whatever it does with them.
template <class Row>
std::vector<std::shared_ptr<Row>> CopyRows(const std::vector<std::shared_ptr<Row>>& rows) {
    std::vector<std::shared_ptr<Row>> copies;
    copies.reserve(rows.size());
    for (const auto& row : rows) {
        if (row) copies.push_back(std::make_shared<Row>(*row));
    }
    return copies;
}

}  // namespace

ServerSendManager::ResultFuture ServerSendManager::SendUpdateOutputControlHistory(
    const std::vector<std::shared_ptr<OutputControlHistoryData>>& rows) {
    return Send(ServerSendCommandRequestCreator::CreateUpdateOutputControlHistory(CopyRows(rows)));
}

ServerSendManager::ResultFuture ServerSendManager::SendUpdateOvgrUprRprHistory(
    const std::vector<std::shared_ptr<OvgrRprHistoryData>>& rows) {
    return Send(ServerSendCommandRequestCreator::CreateUpdateOvgrUprRprHistory(CopyRows(rows)));
}

ServerSendManager::ResultFuture ServerSendManager::SendUpdateDeviceConfig(const std::string& file_name) {
    ServerSendCommandRequest* request = ServerSendCommandRequestCreator::CreateUpdateDeviceConfig(file_name);
    if (request == nullptr) {
        // Nothing to send; the loader has said why.
        LoggerLog::Warning(kTag, "UpdateDeviceConfig not sent. [" + file_name + "]");
        return FailedFuture();
    }
    return Send(request);
}

std::shared_ptr<SummaryUploadHook> ServerSendManager::Hook() const {
    std::lock_guard<std::mutex> lock(hook_mutex_);
    return hook_;
}

void ServerSendManager::RequestSendSummaryLog() {
    const std::shared_ptr<SummaryUploadHook> hook = Hook();
    if (hook) hook->RequestSendSummaryLog();
}

bool ServerSendManager::IsSendingSummaryLog() {
    const std::shared_ptr<SummaryUploadHook> hook = Hook();
    return hook ? hook->IsSendingSummaryLog() : false;
}

void ServerSendManager::SetSummaryUploadHook(std::shared_ptr<SummaryUploadHook> hook) {
    // After the stop no upload may start, whoever registers.
    if (hook && stopped_) hook->StopUploads();
    std::shared_ptr<SummaryUploadHook> previous;
    {
        std::lock_guard<std::mutex> lock(hook_mutex_);
        previous = std::move(hook_);
        hook_ = std::move(hook);
    }
}

bool ServerSendManager::HasPending() const {
    std::lock_guard<std::mutex> lock(stop_mutex_);
    return channel_ && channel_->HasPending();
}

}  // namespace orvf
