/*
 * Turns errors, recoveries and contact changes into status log rows, uploads and alert mails. The
 * Detect and Recover methods differ mainly in the level they store and meet in RecordError;
 * contact changes take their own path through InputContactChange. Rows are written on the caller's
 * thread under a lock, and those the table does not take wait in a bounded queue. Uploads and
 * mails are work items that run later on the request channel, so they check the cloud connection
 * when they run. Rows are marked as sent only after the server accepts them, which leaves the rest
 * to the resending.
 */
#include "core/ErrorManager.h"

#include <exception>
#include <utility>

#include "core/AlertMailManager.h"
#include "core/LoggerManager.h"
#include "database/StatusLogDataBase.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "message/InputContactResult.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/XmlDeviceInfo.h"
#include "message/ConnectionRecordElement.h"
#include "upload/SendRequestResult.h"
#include "upload/ServerSendManager.h"

namespace orvf {

namespace {

const std::string kTag = "ErrMgr";
const std::string kDeviceTypePcs = "PCS";
// Contact names for the alert mail: the first means "power outage", the second "recovery from
// power outage".
const std::string kPowerOutageName = "停電";
const std::string kPowerReturnName = "停電復帰";

// Hands the work item to the request channel. Before the logger manager
// exists (an event while it is being built) nothing can run it: the row
// stays unsent for the resending.
void Queue(Request* request) { LoggerManager::PushRequestIfBuilt(request); }

// False means the row was not stored and the caller has to keep it. The time is passed separately
// from row.time, so both must stand for the same moment, as RowOf sees to.
bool InsertRow(const TimeStamp& time, const StatusLogData& row) {
    return StatusLogDataBase::GetInstance()->InsertStatusLog(&time, row.errorLevel, row.physicalId, row.errorCode,
                                                             row.errorDetail, row.deviceName, row.deviceNumber);
}

void MarkSent(const StatusLogDataBase::RowList& rows) { StatusLogDataBase::GetInstance()->UdRecordsInSent(rows); }

// The event's description has no field here, which is why a mail asked for by the resending uses
// errorDetail instead.
StatusLogData RowOf(const TimeStamp& time, const std::string& level, const std::string& physical_id,
                    const std::string& error_code, const std::string& error_detail, const std::string& device_name,
                    const std::string& device_number) {
    StatusLogData row;
    row.time = time.ToDateTimeString();
    row.errorLevel = level;
    row.physicalId = physical_id;
    row.errorCode = error_code;
    row.errorDetail = error_detail;
    row.deviceName = device_name;
    row.deviceNumber = device_number;
    return row;
}

// The contact number is stored as decimal text in physicalId and the state text in errorDetail, so
// contact 3 gives physicalId "3". ErrorDataResendingManager rebuilds the record from exactly these
// fields; change both together.
StatusLogData RowOf(const InputContactResult& record) {
    return RowOf(record.GetTimeStamp(), kErrorLevel3, std::to_string(record.GetContactNumber()),
                 record.GetErrorCode(), record.GetStateText(), "", "");
}

// The work items run on the request channel's worker: nothing may escape.
template <class Work>
void Guarded(const char* what, Work work) {
    // A failed item is logged under the name in what and then dropped; the row of a failed upload
    // is still unmarked, so the resending can take it up.
    try {
        work();
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, std::string(what) + " err. [" + e.what() + "]");
    }
}

}  // namespace

ErrorManager::~ErrorManager() = default;

ErrorManager* ErrorManager::GetInstance() { return Singleton<ErrorManager>::Get(); }

void ErrorManager::ResetInstanceForTest() { Singleton<ErrorManager>::Reset(); }

// ---- Rows ----

void ErrorManager::WriteRow(const TimeStamp& time, const StatusLogData& row) {
    if (!StatusLogDataBase::IsStorableRow(row.errorLevel, row.physicalId)) {
        // Refused for what it holds, it would never be written: kept, it
        // would hold back every row after it.
        LoggerLog::Warning(kTag, "Status log row not written (no level or device). [" + row.errorCode + "]");
        return;
    }
    // Held across the inserts, so that rows from two threads cannot overtake each other. It has to
    // be recursive: a failing insert may come back into WriteRow on the same thread, and a plain
    // mutex would deadlock there.
    std::lock_guard<std::recursive_mutex> lock(pending_mutex_);
    // The kept rows first: the table keeps the order of the events.
    WritePendingRowsLocked();
    // While rows are still waiting, the new one is not even tried. Example: A and B are kept and C
    // arrives; if A fails again, C is queued behind B, so the table later receives A, B, C.
    if (pending_.empty() && InsertRow(time, row)) return;
    // At the limit the oldest row makes room for the newest, so a long failure costs the earliest
    // events and memory use stays bounded.
    if (pending_.size() >= kPendingRowLimit) {
        const PendingRow& oldest = pending_.front();
        LoggerLog::Error(kTag, "Status log row dropped (queue full). [" + oldest.row.time + "][" +
                                   oldest.row.errorLevel + "][" + oldest.row.physicalId + "][" +
                                   oldest.row.errorCode + "]");
        pending_.pop_front();
    }
    // Logged when the queue goes from empty to filled, not for each further row kept.
    if (pending_.empty()) LoggerLog::Warning(kTag, "Status log not writable: rows kept until it is.");
    pending_.push_back(PendingRow{time, row});
}

void ErrorManager::WritePendingRowsLocked() {
    while (!pending_.empty()) {
        // Taken out before the write: a failed write may add a row of its
        // own (the system error it reports) through WriteRow.
        PendingRow next = pending_.front();
        pending_.pop_front();
        if (!InsertRow(next.time, next.row)) {
            // Put back at the front and the loop left: going on with the next row would store it
            // ahead of this one.
            pending_.push_front(std::move(next));
            return;
        }
        // Reached only after a successful insert, so the message marks the end of a failure and
        // not a call with nothing to write.
        if (pending_.empty()) LoggerLog::Info(kTag, "Status log writable again: kept rows written.");
    }
}

// Lets the kept rows be written without waiting for the next event to come through WriteRow.
void ErrorManager::WritePendingRows() {
    std::lock_guard<std::recursive_mutex> lock(pending_mutex_);
    WritePendingRowsLocked();
}

std::size_t ErrorManager::PendingRowCount() const {
    std::lock_guard<std::recursive_mutex> lock(pending_mutex_);
    return pending_.size();
}

// ---- Events ----

void ErrorManager::DetectError(const TimeStamp& time, const std::string& level, const std::string& physical_id,
                               const std::string& error_code, const std::string& error_detail,
                               const std::string& description, std::int32_t /*kind*/, const std::string& device_name,
                               const std::string& device_number) {
    // The row keeps the given level, so the log text, the policy and the mail all go by the same
    // one.
    RecordError("] Err detect. err level[", time, level,
                RowOf(time, level, physical_id, error_code, error_detail, device_name, device_number), description);
}

void ErrorManager::RecoverError(const TimeStamp& time, const std::string& level, const std::string& physical_id,
                                const std::string& error_code, const std::string& error_detail,
                                const std::string& description, std::int32_t /*kind*/,
                                const std::string& device_name, const std::string& device_number) {
    // Here the two levels part: the given one appears in the log text, while the row, the policy
    // check and the mail use kErrorLevelR.
    RecordError("] Err recover. err level[", time, level,
                RowOf(time, kErrorLevelR, physical_id, error_code, error_detail, device_name, device_number),
                description);
}

void ErrorManager::DetectComError(const TimeStamp& time, const std::string& level, const std::string& physical_id,
                                  const std::string& error_code, const std::string& error_detail,
                                  const std::string& description) {
    // No device name or number is known at this point, so the row leaves them empty; RecordError
    // still finds the mail's device name through physical_id.
    RecordError("] Com err detect. err level[", time, level,
                RowOf(time, level, physical_id, error_code, error_detail, "", ""), description);
}

void ErrorManager::RecoverComError(const TimeStamp& time, const std::string& level, const std::string& physical_id,
                                   const std::string& error_code, const std::string& error_detail,
                                   const std::string& description) {
    // Stored as kErrorLevelR7, which sets a communication recovery apart from a device recovery in
    // the table.
    RecordError("] Com err recover detect. err level[", time, level,
                RowOf(time, kErrorLevelR7, physical_id, error_code, error_detail, "", ""), description);
}

void ErrorManager::RecoverInternalError(const TimeStamp& time, const std::string& level,
                                        const std::string& physical_id, const std::string& error_code,
                                        const std::string& error_detail, const std::string& description,
                                        std::int32_t /*kind*/, const std::string& device_name,
                                        const std::string& device_number) {
    // Same course as RecoverError, but stored and judged as kErrorLevelR9.
    RecordError("] Err recover. err level[", time, level,
                RowOf(time, kErrorLevelR9, physical_id, error_code, error_detail, device_name, device_number),
                description);
}

void ErrorManager::RecordError(const std::string& operation_text, const TimeStamp& time,
                               const std::string& given_level, const StatusLogData& row,
                               const std::string& description) {
    // operation_text supplies the brackets between the two values: device "A1", level "2" and code
    // "E5" give "[A1] Err detect. err level[2] err cd[E5]".
    LoggerLog::Info(kTag, "[" + row.physicalId + operation_text + given_level + "] err cd[" + row.errorCode + "]");
    // Written before anything is queued: a worker that ran first would mark a row the table does
    // not have yet.
    WriteRow(time, row);

    // The stored level decides, not the given one. On refusal neither upload nor mail is queued,
    // but the row remains unsent and the resending puts the same question again later.
    if (!AlertMailManager(row.errorLevel).IsEnableSendCloud(0)) return;
    Queue(new SendErrorLogRequest(time, row));

    std::string device_name;
    std::string pcs_name;
    // The mail's names come from the settings and not from the row. A device missing there leaves
    // both empty, and pcs_name is filled only when the device itself is of type PCS.
    if (const auto info = SystemSettingXmlManager::GetInstance()->GetXmlDeviceInfoByKey(row.physicalId)) {
        device_name = info->GetDeviceName();
        if (info->GetDeviceType() == kDeviceTypePcs) pcs_name = device_name;
    }
    // Queued without asking the mail policy; the item does that itself when it runs.
    Queue(new SendSendLoggerAlertMailRequest(row.errorLevel, row.errorCode, description, pcs_name, device_name, "",
                                             "", 0));
}

void ErrorManager::InputContactChange(std::shared_ptr<ContactList> list) {
    // A null list is treated like an empty one: the two log lines appear and nothing else happens.
    const std::size_t count = list ? list->size() : 0;
    LoggerLog::Info(kTag, "InputContactChange list size:" + std::to_string(count));
    if (count > 0) {
        // The rows of the whole list are written before its upload is queued, since that one
        // upload marks them together.
        for (const auto& record : *list) {
            if (!record) continue;
            WriteRow(record->GetTimeStamp(), RowOf(*record));
            LoggerLog::Warning("DI/DO", "output ct chg [" + std::to_string(record->GetContactNumber()) + "-" +
                                            record->GetStateText() + "]. err_cd:" + record->GetErrorCode());
        }
        // Power-outage records travel alone in their list.
        const int force = list->back() && list->back()->IsPowerOutage() ? 1 : 0;
        // One upload covers the list, followed by one mail item for each record. The upload shares
        // the list instead of copying it, so the records must not be changed after this point.
        // With force 1, an outage mail is not held back by the valid-time window or the mail mode,
        // though the cloud flag must still be 1.
        Queue(new SendInputContactChangeRequest(list));
        for (const auto& record : *list) {
            if (!record) continue;
            Queue(new SendSendLoggerAlertMailRequest(kErrorLevel3, "", "", "", "",
                                                     std::to_string(record->GetContactNumber()),
                                                     ContactName(*record), force));
        }
    }
    LoggerLog::Info(kTag, "InputContactChange end list size:" + std::to_string(count));
}

bool ErrorManager::IsEnableErrorLevel(const std::string& level) const {
    // Only a level in this list has its policy looked up; any other gives false at once.
    for (const std::string* notified : {&kErrorLevel1, &kErrorLevel2, &kErrorLevel3, &kErrorLevelR, &kErrorLevelS,
                                        &kErrorLevel8, &kErrorLevelR8, &kErrorLevel9, &kErrorLevelR9}) {
        if (level == *notified) return AlertMailManager(level).IsEnable();
    }
    return false;
}

std::string ErrorManager::ContactName(const InputContactResult& record) {
    // Ordinary contacts have no name, and their mail goes by the contact number alone. For an
    // outage record, on means the power failed and off that it came back. The resending uses this
    // too, so both mails name the event alike.
    if (!record.IsPowerOutage()) return "";
    return record.IsOn() ? kPowerOutageName : kPowerReturnName;
}

// ---- Work items ----

ErrorManager::SendErrorLogRequest::SendErrorLogRequest(const TimeStamp& time, const StatusLogData& row)
    : time_(time), row_(row) {}

void ErrorManager::SendErrorLogRequest::Execute() {
    Guarded("SendErrorLogRequest", [this] {
        // Without the cloud connection the item ends here, and its row waits unsent for the
        // resending.
        if (!SystemSettingXmlManager::GetInstance()->IsCloudConnectionState()) return;
        ServerSendManager::ResultFuture future = ServerSendManager::GetInstance()->SendReceiveError(
            row_.physicalId, row_.errorLevel, row_.errorCode, std::make_unique<TimeStamp>(time_), row_.deviceName,
            row_.deviceNumber);
        const ServerSendManager::ResultPtr result = ServerSendManager::WaitResult(future);
        // Otherwise the row stays unsent for the resending.
        if (result->IsSuccess()) MarkSent({std::make_shared<StatusLogData>(row_)});
    });
}

ErrorManager::SendSendLoggerAlertMailRequest::SendSendLoggerAlertMailRequest(
    const std::string& level, const std::string& error_code, const std::string& description,
    const std::string& pcs_name, const std::string& device_name, const std::string& contact_number,
    const std::string& contact_name, int force)
    : level_(level),
      error_code_(error_code),
      description_(description),
      pcs_name_(pcs_name),
      device_name_(device_name),
      contact_number_(contact_number),
      contact_name_(contact_name),
      force_(force) {}

void ErrorManager::SendSendLoggerAlertMailRequest::Execute() {
    Guarded("SendSendLoggerAlertMailRequest", [this] {
        if (!SystemSettingXmlManager::GetInstance()->IsCloudConnectionState()) return;
        // The policy is made here and not when the item was queued, so the settings and the
        // valid-time window at the time of running decide. The mail likewise carries the present
        // time, not that of the event.
        AlertMailManager alert(level_);
        if (!alert.IsEnableSendMail(force_)) return;
        const auto result = alert.SendLoggerAlertMailNow(error_code_, description_, pcs_name_, device_name_,
                                                         contact_number_, contact_name_);
        if (result->IsSuccess()) {
            LoggerLog::Error(kTag, "Snd SendLoggerAlertMail to server succeced. ");
        } else {
            LoggerLog::Error(kTag, "Snd SendLoggerAlertMail to server fail. ");
        }
    });
}

ErrorManager::SendInputContactChangeRequest::SendInputContactChangeRequest(std::shared_ptr<ContactList> list)
    : list_(std::move(list)) {}

void ErrorManager::SendInputContactChangeRequest::Execute() {
    Guarded("SendInputContactChangeRequest", [this] {
        if (!SystemSettingXmlManager::GetInstance()->IsCloudConnectionState() || !list_ || list_->empty()) return;
        ServerSendManager::ElementList elements;
        StatusLogDataBase::RowList rows;
        for (const auto& record : *list_) {
            if (!record) continue;
            elements.push_back(record->CreateConnectionRecordElement());
            // Built by the same RowOf as the row written in InputContactChange, so the two agree
            // in time, level, number, code and state text.
            rows.push_back(std::make_shared<StatusLogData>(RowOf(*record)));
        }
        ServerSendManager::ResultFuture future = ServerSendManager::GetInstance()->SendOutputContactChanged(elements);
        const ServerSendManager::ResultPtr result = ServerSendManager::WaitResult(future);
        // The list succeeds or fails as a whole: its rows are all marked, or all left for the
        // resending.
        if (result->IsSuccess()) {
            MarkSent(rows);
        } else {
            LoggerLog::Error(kTag, "Execute in ct Dat retransmission fail.");
        }
    });
}

}  // namespace orvf
