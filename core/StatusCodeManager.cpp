/*
 * Compares each reported code with the last one held for its key, and lets only a change through
 * to the status log and the upload. SetStCd writes the row on the caller's thread and queues a
 * request; the request's Execute later sends the code and marks the row. Both use the same time,
 * key, level and code, which is how the mark finds its row.
 */
#include "core/StatusCodeManager.h"

#include <exception>
#include <utility>

#include "core/AlertMailManager.h"
#include "core/LoggerManager.h"
#include "database/StatusLogDataBase.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"
#include "settings/SystemSettingXmlManager.h"
#include "upload/SendRequestResult.h"
#include "upload/ServerSendManager.h"

namespace orvf {

namespace {

const std::string kTag = "StCdMgr";
const std::size_t kBuckets = 10;

}  // namespace

StatusCodeManager::StatusCodeManager() : codes_(kBuckets) {}

StatusCodeManager::~StatusCodeManager() = default;

StatusCodeManager* StatusCodeManager::GetInstance() { return Singleton<StatusCodeManager>::Get(); }

void StatusCodeManager::ResetInstanceForTest() { Singleton<StatusCodeManager>::Reset(); }

std::string StatusCodeManager::GetStCd(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // find is used rather than the index operator, which would add an empty entry for an unknown
    // key.
    const auto found = codes_.find(key);
    return found == codes_.end() ? std::string() : found->second;
}

void StatusCodeManager::SetStCd(const std::string& key, const std::string& code, std::shared_ptr<TimeStamp> time) {
    if (key.empty() || code.empty()) {
        LoggerLog::Warning(kTag, "SetStCd param err. [" + key + "] [" + code + "]");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A new key starts with an empty code. Since an empty code was refused above, the first
        // report always counts as a change: "A1" is logged as [] -> [A1], and a second "A1"
        // returns at the comparison.
        std::string& current = codes_[key];
        if (current == code) return;
        LoggerLog::Info(kTag, "[" + key + "] St cd chg. cd [" + current + "] -> [" + code + "]");
        current = code;
    }
    // Filled in before the insert, so that the row and the request carry the same time.
    if (!time) time = TimeStamp::Now();
    StatusLogDataBase::GetInstance()->InsertStatusLog(time.get(), kErrorLevelS, key, code, "", "", "");
    // The row is already stored at this point, so with cloud sending off it simply stays in the
    // log.
    if (!AlertMailManager(kErrorLevelS).IsEnableSendCloud(0)) return;
    LoggerManager::PushRequestIfBuilt(new SendStatusLogRequest(key, kErrorLevelS, code, time));
}

StatusCodeManager::SendStatusLogRequest::SendStatusLogRequest(const std::string& physical_id,
                                                              const std::string& level,
                                                              const std::string& status_code,
                                                              std::shared_ptr<TimeStamp> time)
    : physical_id_(physical_id), level_(level), status_code_(status_code), time_(std::move(time)) {}

void StatusCodeManager::SendStatusLogRequest::Execute() {
    try {
        // Leaving early, here or after an unsuccessful send, skips the update at the end, so the
        // row is not marked sent.
        if (!SystemSettingXmlManager::GetInstance()->IsCloudConnectionState()) return;
        // The send gets a copy of the time, because time_ is needed again below to name the row.
        ServerSendManager::ResultFuture future = ServerSendManager::GetInstance()->SendReceiveError(
            physical_id_, level_, status_code_, std::make_unique<TimeStamp>(*time_), "", "");
        if (!ServerSendManager::WaitResult(future)->IsSuccess()) return;
        auto row = std::make_shared<StatusLogData>();
        row->time = time_->ToDateTimeString();
        row->errorLevel = level_;
        row->physicalId = physical_id_;
        row->errorCode = status_code_;
        StatusLogDataBase::GetInstance()->UdRecordsInSent({row});
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "SendStatusLogRequest err. [" + std::string(e.what()) + "]");
    }
}

}  // namespace orvf
