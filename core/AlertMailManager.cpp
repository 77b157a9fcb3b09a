/*
 * Decides whether alerts of one error level may go out, and sends their mails through the server
 * send manager. The constructor loads a mode and a flag for the level from the alert settings, and
 * the queries answer from these two stored values, so a changed setting counts only after
 * LoadSetting runs again. The send methods do not consult the queries; a caller that wants the
 * settings respected has to ask first.
 */
#include "core/AlertMailManager.h"

#include <exception>

#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/VaildTimeManager.h"
#include "settings/XmlDataAlert.h"
#include "upload/SendRequestResult.h"
#include "upload/ServerSendManager.h"

namespace orvf {

namespace {

const std::string kTag = "AlMlMgr";
// Mail only inside the error valid-time window, and the level is not
// offered for notification.
const std::int32_t kMailModeNotOffered = 2;

}  // namespace

AlertMailManager::AlertMailManager(const std::string& level) : level_(level) { LoadSetting(level); }

AlertMailManager::~AlertMailManager() = default;

void AlertMailManager::LoadSetting(const std::string& level) {
    // These defaults stay when there are no alert settings: mode 0 with flag 1 makes IsEnable true
    // and lets IsAllowed pass at any hour.
    mail_mode_ = 0;
    cloud_flag_ = 1;
    const std::shared_ptr<const XmlDataAlert> alert = SystemSettingXmlManager::GetInstance()->GetAlert();
    if (!alert) return;
    // Has to run before the lookup, because an entry found for the level overwrites both values.
    // Without an entry these levels keep mode 2: IsEnable is false, yet IsAllowed still passes
    // inside the valid-time window.
    if (level == kErrorLevelS || level == kErrorLevel8 || level == kErrorLevelR8) {
        mail_mode_ = kMailModeNotOffered;
        cloud_flag_ = 1;
    }
    if (const auto entry = alert->FindAlertLevel(level)) {
        mail_mode_ = entry->GetDisableOutsideErrorValidTime();
        cloud_flag_ = entry->GetIsEnableNotifyAlert();
    }
}

// Judges the settings alone; the time of day plays no part here, unlike in IsAllowed.
bool AlertMailManager::IsEnable() const { return cloud_flag_ == 1 && (mail_mode_ == 0 || mail_mode_ == 1); }

bool AlertMailManager::IsEnableSendCloud(int force) const { return IsAllowed(force, "IsEnableSendCloud"); }

bool AlertMailManager::IsEnableSendMail(int force) const { return IsAllowed(force, "IsEnableSendMail"); }

bool AlertMailManager::IsAllowed(int force, const std::string& what) const {
    bool allowed = false;
    // Tested first so that force cannot override a flag other than 1; force only lifts the time
    // window.
    if (cloud_flag_ != 1) {
        allowed = false;
    } else if (force == 1 || VaildTimeManager::GetInstance()->IsErrorValidTime(*TimeStamp::Now())) {
        allowed = true;
    } else {
        // Outside the window only mode 0 passes; modes 1 and 2 are both held back.
        allowed = mail_mode_ == 0;
    }
    LoggerLog::Debug(kTag, what + (allowed ? " return true" : " return false"));
    return allowed;
}

std::shared_ptr<SendRequestResult> AlertMailManager::SendLoggerAlertMailNow(
    const std::string& error_code, const std::string& description, const std::string& pcs_name,
    const std::string& device_name, const std::string& contact_number, const std::string& contact_name) {
    return SendLoggerAlertMail(TimeStamp(), error_code, description, pcs_name, device_name, contact_number,
                               contact_name);
}

std::shared_ptr<SendRequestResult> AlertMailManager::SendLoggerAlertMailAt(
    const TimeStamp& time, const std::string& error_code, const std::string& description,
    const std::string& pcs_name, const std::string& device_name, const std::string& contact_number,
    const std::string& contact_name) {
    return SendLoggerAlertMail(time, error_code, description, pcs_name, device_name, contact_number, contact_name);
}

std::shared_ptr<SendRequestResult> AlertMailManager::SendLoggerAlertMail(
    const TimeStamp& time, const std::string& error_code, const std::string& description,
    const std::string& pcs_name, const std::string& device_name, const std::string& contact_number,
    const std::string& contact_name) {
    std::shared_ptr<SendRequestResult> result;
    try {
        // The request gets its own copy of the time, so it does not depend on the caller's object.
        ServerSendManager::ResultFuture future = ServerSendManager::GetInstance()->SendSendLoggerAlertMail(
            level_, std::make_unique<TimeStamp>(time), error_code, description, pcs_name, device_name,
            contact_number, contact_name);
        result = ServerSendManager::WaitResult(future);
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "SendLoggerAlertMail request err. [" + std::string(e.what()) + "]");
        // An exception becomes a result object, so the check below has something to read and the
        // caller gets a result instead of a throw.
        result = std::make_shared<SendRequestResult>(SendRequestResult::kCodeNotRun);
    }
    if (!result->IsSuccess()) {
        LoggerLog::Error(kTag, "SendLoggerAlertMail request failed. [error_level:" + level_ + "][error_code:" +
                                   error_code + "][error_desc:" + description + "][error_pcs_name:" + pcs_name +
                                   "][error_device_name:" + device_name + "][contact_number:" + contact_number +
                                   "][contact_name" + contact_name);
    } else {
        LoggerLog::Debug(kTag, "SendLoggerAlertMail success.");
    }
    return result;
}

}  // namespace orvf
