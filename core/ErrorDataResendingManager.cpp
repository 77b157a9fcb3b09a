/*
 * Sends again, on a timer, the stored events that have not been marked as sent. A pass reads the
 * unsent rows of a time window, splits them into contact rows and the rest, and sends each group
 * as one list. Once the server accepts a list, its rows are marked and their alert mails asked
 * for; otherwise they stay unsent and a later pass picks them up while they are still in the
 * window. The mutex guards only the timer pointer, not the pass itself.
 */
#include "core/ErrorDataResendingManager.h"

#include <Poco/Timer.h>

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "core/AlertMailManager.h"
#include "core/ErrorManager.h"
#include "database/StatusLogDataBase.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "foundation/TimeStamp.h"
#include "message/InputContactResult.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/XmlDeviceInfo.h"
#include "message/ConnectionRecordElement.h"
#include "message/ErrorRecordElement.h"
#include "upload/SendRequestResult.h"
#include "upload/ServerSendManager.h"

namespace orvf {

namespace {

const std::string kTag = "ErrDatRSndMgr";
// In milliseconds: 600000 / 1000 / 60 = 10 minutes, used both as the delay before the first pass
// and as the gap between passes.
const long kIntervalMs = 600000;
const std::string kDeviceTypePcs = "PCS";

using RowList = StatusLogDataBase::RowList;

void LogMailResult(const std::shared_ptr<SendRequestResult>& result) {
    if (result->IsSuccess()) {
        LoggerLog::Verbose(kTag, "Snd SendLoggerAlertMail to server succeced. ");
    } else {
        LoggerLog::Info(kTag, "Snd SendLoggerAlertMail to server fail. ");
    }
}

// The rows whose time reads back, each with its parsed time; the others are
// logged and left unsent (they cannot be sent).
std::vector<std::pair<std::shared_ptr<StatusLogData>, std::unique_ptr<TimeStamp>>> WithTimes(const RowList& rows) {
    // Row and time stay paired, so a skipped row cannot shift the times of the rows after it.
    std::vector<std::pair<std::shared_ptr<StatusLogData>, std::unique_ptr<TimeStamp>>> timed;
    for (const auto& row : rows) {
        try {
            timed.emplace_back(row, TimeStamp::ParseDateTime(row->time));
        } catch (const std::exception& e) {
            LoggerLog::Error(kTag, "Unsent dat time err. " + row->ToString() + " [" + e.what() + "]");
        }
    }
    return timed;
}

// The error and status rows: one "ReceiveError" list; on success exactly
// these rows are marked and their alert mails asked for again.
bool ResendErrors(const RowList& rows) {
    const auto timed = WithTimes(rows);
    // Nothing sendable counts as success, so that the caller still goes on to the contact rows.
    if (timed.empty()) return true;
    ServerSendManager::ElementList elements;
    RowList sent;
    for (const auto& row : timed) {
        elements.push_back(row.first->CreateErrorRecordElement(0));
        sent.push_back(row.first);
    }
    ServerSendManager::ResultFuture future = ServerSendManager::GetInstance()->SendReceiveErrorList(elements);
    if (!ServerSendManager::WaitResult(future)->IsSuccess()) {
        LoggerLog::Info(kTag, "Fail to send unsent dat.");
        return false;
    }
    // Marked before the mails: if a mail request throws, the next pass does not upload these rows
    // a second time.
    StatusLogDataBase::GetInstance()->UdRecordsInSent(sent);
    for (const auto& row : timed) {
        std::string device_name;
        std::string pcs_name;
        // A device not found in the settings leaves both names empty; the mail is asked for all
        // the same.
        if (const auto info = SystemSettingXmlManager::GetInstance()->GetXmlDeviceInfoByKey(row.first->physicalId)) {
            device_name = info->GetDeviceName();
            if (info->GetDeviceType() == kDeviceTypePcs) pcs_name = device_name;
        }
        // The row does not hold the event's description, so errorDetail takes its place, and the
        // mail carries the stored time instead of the present one.
        LogMailResult(AlertMailManager(row.first->errorLevel)
                          .SendLoggerAlertMailAt(*row.second, row.first->errorCode, row.first->errorDetail, pcs_name,
                                                 device_name, "", ""));
    }
    return true;
}

// The contact rows: one "OutputContactChanged" list, rebuilt from the rows.
void ResendContacts(const RowList& rows) {
    const auto timed = WithTimes(rows);
    if (timed.empty()) return;
    ServerSendManager::ElementList elements;
    RowList sent;
    std::vector<std::shared_ptr<InputContactResult>> records;
    for (const auto& row : timed) {
        // Reverses the mapping of ErrorManager's RowOf for contact records: physicalId "3" becomes
        // contact number 3 again and errorDetail is the state text. A change to one side needs the
        // same change on the other.
        auto record = std::make_shared<InputContactResult>(StringUtil::ToInt(row.first->physicalId),
                                                           row.first->errorDetail, *row.second,
                                                           row.first->errorCode);
        elements.push_back(record->CreateConnectionRecordElement());
        records.push_back(record);
        sent.push_back(row.first);
    }
    ServerSendManager::ResultFuture future = ServerSendManager::GetInstance()->SendOutputContactChanged(elements);
    if (!ServerSendManager::WaitResult(future)->IsSuccess()) {
        LoggerLog::Error(kTag, "SendUnsentErrorDataProc In Ct Dat retransmission fail.");
        return;
    }
    StatusLogDataBase::GetInstance()->UdRecordsInSent(sent);
    // timed, records and sent were filled in step, so index i means the same event in each.
    for (std::size_t i = 0; i < timed.size(); ++i) {
        LogMailResult(AlertMailManager(timed[i].first->errorLevel)
                          .SendLoggerAlertMailAt(*timed[i].second, "", "", "", "", timed[i].first->physicalId,
                                                 ErrorManager::ContactName(*records[i])));
    }
}

}  // namespace

// Stops the timer first, so that no tick can call into a destroyed object.
ErrorDataResendingManager::~ErrorDataResendingManager() { Stop(); }

ErrorDataResendingManager* ErrorDataResendingManager::GetInstance() {
    return Singleton<ErrorDataResendingManager>::Get();
}

void ErrorDataResendingManager::ResetInstanceForTest() { Singleton<ErrorDataResendingManager>::Reset(); }

void ErrorDataResendingManager::Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second Start leaves the running timer and its schedule as they are.
    if (timer_) return;
    timer_ = std::make_unique<Poco::Timer>(kIntervalMs, kIntervalMs);
    timer_->start(Poco::TimerCallback<ErrorDataResendingManager>(*this, &ErrorDataResendingManager::OnTick));
}

void ErrorDataResendingManager::Stop() {
    // The timer is taken out under the lock but stopped after it is released, so IsRunning and
    // Start do not block while a long pass finishes.
    std::unique_ptr<Poco::Timer> timer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        timer = std::move(timer_);
    }
    // Waits for a running pass.
    if (timer) timer->stop();
}

bool ErrorDataResendingManager::IsRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timer_ != nullptr;
}

void ErrorDataResendingManager::OnTick(Poco::Timer&) {
    // An exception ends only this pass; the rows not yet marked are tried again at a later tick.
    try {
        OnTimer();
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "Send unsent err dat err. [" + std::string(e.what()) + "]");
    }
}

void ErrorDataResendingManager::OnTimer() {
    if (SystemSettingXmlManager::GetInstance()->IsCloudConnectionState()) SendUnsentErrorDataProc();
}

void ErrorDataResendingManager::SendUnsentErrorDataProc() {
    LoggerLog::Info(kTag, "Send unsent err dat start.");
    const std::unique_ptr<TimeStamp> now = TimeStamp::Now();
    // Example: on the 10th at 14:30 the window runs from the 8th at 00:00 to the 10th at 14:25.
    // Rows older than that are no longer picked up.
    const std::unique_ptr<TimeStamp> from = TimeStamp::DayStart(*now, -2);
    // Younger rows may still be on their way through the request channel.
    const std::unique_ptr<TimeStamp> to = TimeStamp::PlusMinutes(*now, -5);

    RowList rows;
    StatusLogDataBase::GetInstance()->GetUnsentDataFromDateList(*from, *to, rows);
    RowList errors;
    RowList contacts;
    for (const auto& row : rows) {
        // Contact rows go out without asking the level's policy, just as their first upload does.
        // Other rows that the policy refuses now stay unsent and are asked about again in the next
        // pass.
        if (row->errorLevel == kErrorLevel3) {
            contacts.push_back(row);
        } else if (AlertMailManager(row->errorLevel).IsEnableSendCloud(0)) {
            errors.push_back(row);
        }
    }
    // A failed error list postpones the contact list as well.
    if (!errors.empty() && !ResendErrors(errors)) return;
    if (!contacts.empty()) ResendContacts(contacts);
}

}  // namespace orvf
