/*
 * Polls the output-control daemon for the current and the next target power and turns the outcome
 * into state flags, an error count and an error event. Setup and the timer's TargetPowerPolling
 * run the same three steps: update the current target, update the next one, then count success or
 * failure from the flag they left. ProcOutputControl, driven from outside, reads that flag through
 * CheckError to raise or recover the event. StartLogging must have run before ProcOutputControl
 * does anything. The flags and targets are shared between the timer thread and the callers under
 * mutex_, while error_mutex_ covers the error registry.
 */
#include "control/OutputControlRs485DeviceManager.h"

#include <Poco/Timer.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <exception>

#include "control/OutputControlManager.h"
#include "control/OutputControlRs485DeviceError.h"
#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "foundation/TimeStamp.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/VaildTimeManager.h"

namespace orvf {

namespace {

const std::string kTag = "OC485DevMgr";
constexpr int kRequestAttempts = 4;
// Atomic because it is shared by all managers and no mutex guards it. StartLogging reads it when
// it creates the timer, so a timer already running keeps its period.
std::atomic<long> g_polling_interval_ms{OutputControlRs485DeviceManager::kPollingIntervalMs};

const char* Bool(bool value) { return value ? "true" : "false"; }

std::string Compact(const std::unique_ptr<TimeStamp>& time) { return time ? time->ToString() : ""; }

}  // namespace

OutputControlRs485DeviceManager::OutputControlRs485DeviceManager(UnrecoveredErrorSource unrecovered)
    : unrecovered_(std::move(unrecovered)), device_error_(std::make_unique<OutputControlRs485DeviceError>()) {
    need_output_ = OutputControlManager::GetInstance()->HasPlantId();
    // With output control enabled this asks the daemon for both targets, so the constructor can
    // wait through up to eight requests, four for each target.
    Setup();
}

OutputControlRs485DeviceManager::~OutputControlRs485DeviceManager() {
    // An exception leaving a destructor would end the process, so whatever stopping the timer
    // throws is dropped here.
    try {
        StopLogging();
    } catch (...) {
    }
}

void OutputControlRs485DeviceManager::SetPollingIntervalForTest(long milliseconds) {
    g_polling_interval_ms = milliseconds;
}

std::string OutputControlRs485DeviceManager::GetPhysicalId() { return device_id_; }

std::int32_t OutputControlRs485DeviceManager::GetErrorWaitingTime() { return kErrorWaitingTimeMs; }

bool OutputControlRs485DeviceManager::HasStatusCode() { return false; }

bool OutputControlRs485DeviceManager::IsErrorValidTime() {
    return VaildTimeManager::GetInstance()->IsErrorValidTime(*TimeStamp::Now());
}

bool OutputControlRs485DeviceManager::IsOutputControlDevice() {
    const bool enabled = OutputControlManager::GetInstance()->IsOutputControlEnabled();
    LoggerLog::Verbose(kTag, StringUtil::Format("%s enable:%s", "IsOutputControlDevice", Bool(enabled)));
    return enabled;
}

void OutputControlRs485DeviceManager::Setup() {
    LoggerLog::Verbose(kTag, "Setup ");
    if (!IsOutputControlDevice()) return;
    OutputControlManager* manager = OutputControlManager::GetInstance();
    const bool need = manager->HasPlantId();
    const std::string text = SystemSettingXmlManager::GetInstance()->GetFacilityCertifiedCapacity();
    LoggerLog::Verbose(kTag, "cer_str[" + LogSafeText::Escape(text, 64) + "]");
    double capacity = 0.0;
    // The manager is asked only when the settings hold a text. Without a capacity, capacity_unset_
    // stays as it is, and if still true the first ProcOutputControl pass after StartLogging fills
    // in the equipment capacity.
    const bool given = !text.empty() && manager->GetFacilityCertifiedCapacity(&capacity);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        need_output_ = need;
        if (given) {
            certified_capacity_ = capacity;
            capacity_unset_ = false;
        }
    }
    UpdateCurrentTargetPower();
    UpdateNextTargetPower();
    UpdatePvocdErrorCount();
}

void OutputControlRs485DeviceManager::StartLogging() {
    LoggerLog::Verbose(kTag, "StartLogging ");
    if (!IsOutputControlDevice()) return;
    OutputControlManager::GetInstance()->ResetMeterWatch();
    std::lock_guard<std::mutex> lock(mutex_);
    // A second call while a timer exists leaves that timer alone, so there is never more than one
    // polling thread on this object.
    if (polling_timer_) return;
    const long interval = g_polling_interval_ms.load();
    // The first argument is the delay before the first tick, the second the period. With 30000 for
    // both, the first tick comes 30 seconds after the start; the targets were already asked for in
    // Setup.
    polling_timer_ = std::make_unique<Poco::Timer>(interval, interval);
    polling_timer_->start(Poco::TimerCallback<OutputControlRs485DeviceManager>(
        *this, &OutputControlRs485DeviceManager::OnTimer));
    started_ = true;
    LoggerLog::Verbose(kTag, "[" + device_id_ + "]OCtlDev setup complete");
}

void OutputControlRs485DeviceManager::StopLogging() {
    LoggerLog::Verbose(kTag, "StopLogging ");
    std::unique_ptr<Poco::Timer> timer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Moving the timer out under the lock lets one caller alone stop it. A repeated call finds
        // a null pointer and does nothing more, and a later StartLogging can create a new timer.
        timer = std::move(polling_timer_);
        started_ = false;
    }
    // Waits for a running tick; the tick takes the mutex, so not under it.
    if (timer) timer->stop();
}

bool OutputControlRs485DeviceManager::IsRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
}

bool OutputControlRs485DeviceManager::IsPvocdCommunication() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pvocd_communication_;
}

bool OutputControlRs485DeviceManager::IsClockError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return clock_error_;
}

double OutputControlRs485DeviceManager::GetCertifiedCapacity() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return certified_capacity_;
}

bool OutputControlRs485DeviceManager::HasErrorEntry() const {
    // The registry has no lock of its own, so every use of it after construction goes through
    // error_mutex_.
    std::lock_guard<std::mutex> lock(error_mutex_);
    return device_error_->HasEntry();
}

void OutputControlRs485DeviceManager::ProcOutputControl() {
    LoggerLog::Verbose(kTag, "ProcOutputControl ");
    bool started;
    bool capacity_unset;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        started = started_;
        capacity_unset = capacity_unset_;
    }
    // Returning here also skips CheckError, so its special first pass is still to come when
    // logging starts later.
    if (!IsOutputControlDevice() || !started) {
        LoggerLog::Warning(kTag, StringUtil::Format("%s Not OCtl disable or Not setup", "ProcOutputControl"));
        return;
    }
    // Runs when no capacity has been given so far. The equipment capacity is written to the
    // settings as text, for example 49.5 as "49.500000", and clearing the flag keeps later passes
    // from writing it again.
    if (capacity_unset) {
        OutputControlManager* manager = OutputControlManager::GetInstance();
        const double capacity = manager->GetEquipmentCapacity();
        manager->SetFacilityCertifiedCapacity(StringUtil::Format("%f", capacity));
        LoggerLog::Verbose(kTag, StringUtil::Format("%s set capacity:%f", "ProcOutputControl", capacity));
        // This lock ends with the block, before CheckError takes the same mutex; std::mutex is not
        // recursive, so holding it longer would deadlock.
        std::lock_guard<std::mutex> lock(mutex_);
        certified_capacity_ = capacity;
        capacity_unset_ = false;
    }
    CheckError();
}

// Runs on the timer's thread. Exceptions are logged here so that a failed tick does not reach
// Poco's own error handling, and the following tick tries again.
void OutputControlRs485DeviceManager::OnTimer(Poco::Timer& /*timer*/) {
    try {
        TargetPowerPolling();
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "TargetPowerPolling exception. message[" + LogSafeText::Escape(e.what()) + "]");
    } catch (...) {
        LoggerLog::Error(kTag, "TargetPowerPolling exception. message[unknown]");
    }
}

void OutputControlRs485DeviceManager::TargetPowerPolling() {
    const char* name = "TargetPowerPolling";
    LoggerLog::Verbose(kTag, std::string(name) + " ");
    const auto now = TimeStamp::Now();
    bool update = false;
    bool report = false;
    // An announced schedule comes first: the targets are asked for again even if the time window
    // below still holds.
    if (OutputControlManager::GetInstance()->TakeScheduleUpdated()) {
        update = true;
        report = true;
    } else {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!pvocd_communication_) {
            LoggerLog::Debug(kTag, StringUtil::Format("%s is_pvocd_com_err", name));
            update = true;
        } else if (clock_error_) {
            LoggerLog::Debug(kTag, StringUtil::Format("%s is_clock_err", name));
            update = true;
        } else if (!current_.time || !next_.time) {
            LoggerLog::Debug(kTag, StringUtil::Format("%s time null", name));
            update = true;
        } else if (*current_.time <= *now && *now < *next_.time) {
            LoggerLog::Verbose(kTag, StringUtil::Format("%s Target power no ud current[%s]now[%s]next[%s]", name,
                                            current_.time->ToString().c_str(), now->ToString().c_str(),
                                            next_.time->ToString().c_str()));
        } else {
            // The next start has come, or the clock is before both starts
            // (the current target holds meanwhile): ask again.
            update = true;
            report = true;
        }
    }
    if (!update) return;
    UpdateCurrentTargetPower();
    UpdateNextTargetPower();
    // Must follow both updates, since it counts from the communication flag they leave behind.
    UpdatePvocdErrorCount();
    if (report) {
        std::lock_guard<std::mutex> lock(mutex_);
        LoggerLog::Verbose(kTag, "Target power update:current[" + Compact(current_.time) + "][" +
                                     StringUtil::Format("%f", current_.power) + "] next[" + Compact(next_.time) + "]");
    }
}

// The manager is asked before the mutex is taken. A capacity that differs from the held one
// replaces it: with 49.5 held and 50 given, 50 is kept and sent. When none is given the held value
// is returned, which is 0 until something sets it.
double OutputControlRs485DeviceManager::CapacityToSend() {
    double capacity = 0.0;
    const bool given = OutputControlManager::GetInstance()->GetFacilityCertifiedCapacity(&capacity);
    std::lock_guard<std::mutex> lock(mutex_);
    if (given && capacity != certified_capacity_) {
        LoggerLog::Verbose(kTag, StringUtil::Format("certified capacity changed:%f->%f", certified_capacity_, capacity));
        certified_capacity_ = capacity;
        capacity_unset_ = false;
    }
    return certified_capacity_;
}

void OutputControlRs485DeviceManager::UpdateCurrentTargetPower() { UpdateTarget(true); }

void OutputControlRs485DeviceManager::UpdateNextTargetPower() { UpdateTarget(false); }

// Serves both targets; the flag picks the request, the member and the manager's setter together.
// The state flags are common to both, so after a current-then-next pair they describe the answer
// for the next target.
void OutputControlRs485DeviceManager::UpdateTarget(bool current) {
    const char* name = current ? "UpdateCurrentTargetPower" : "UpdateNextTargetPower";
    LoggerLog::Verbose(kTag, std::string(name) + " ");
    OutputControlManager* manager = OutputControlManager::GetInstance();
    const double capacity = CapacityToSend();
    std::shared_ptr<OutputControlTargetRecord> reply;
    // Only a null reply is retried. The first reply that arrives ends the loop, even if its status
    // reports an error.
    for (int attempt = 0; attempt < kRequestAttempts && !reply; ++attempt) {
        reply = current ? manager->RequestCurrentTargetPower(capacity) : manager->RequestNextTargetPower(capacity);
    }
    const auto store = [&](const std::string& time, std::int32_t status, double power) {
        if (current) {
            manager->SetCurrentTarget(time, status, power);
        } else {
            manager->SetNextTarget(time, status, power);
        }
    };
    if (!reply) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pvocd_communication_ = false;
        }
        // With no reply after four attempts, the manager gets the power calculated for
        // no_reply_rate_, 100, with an empty time. The target held here keeps its former power and
        // time.
        store("", OutputControlManager::kStatusNoReply, manager->CalcOutputControlPower(no_reply_rate_));
        LoggerLog::Debug(kTag, current ? "ResDat is null. Fatal com err" : "ResData is null. Fatal Com err");
        return;
    }
    const bool power_usable = std::isfinite(reply->power) && std::fabs(reply->power) <= OutputControlManager::kAbsurdPower;
    // All three start false, so a branch that sets nothing, such as an unusable power or an
    // unknown status, counts as failed communication although a reply came.
    bool communication = false;
    bool need = false;
    bool clock = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Target& target = current ? current_ : next_;
        if (!power_usable) {
            // A broken number is a daemon error, whatever the status says.
            LoggerLog::Warning(kTag, StringUtil::Format("%s target power unusable. rt:%d", name, reply->status));
        } else if (reply->status == OutputControlManager::kStatusInForce) {
            // The power is taken before the time is looked at. If the time is empty or unreadable,
            // the old time stays and communication remains false, which makes the next tick ask
            // again.
            target.power = reply->power;
            if (!reply->time.empty()) {
                auto parsed = OutputControlMessage::ParseTargetTime(reply->time);
                if (parsed) {
                    target.time = std::move(parsed);
                    communication = need = true;
                } else {
                    LoggerLog::Warning(kTag, StringUtil::Format("%s time unreadable:[%s]", name,
                                                    LogSafeText::Escape(reply->time, 32).c_str()));
                }
            }
        } else {
            LoggerLog::Debug(kTag, "Rt:" + std::to_string(reply->status) + " detail:" +
                                       LogSafeText::Escape(reply->detail));
            // No limit counts as good communication without need of output. The two schedule stops
            // also set need but leave the held power alone. A clock error sets all three flags and
            // takes the power from the reply.
            switch (reply->status) {
                case OutputControlManager::kStatusNoLimit:
                    communication = true;
                    break;
                case OutputControlManager::kStatusScheduleStop1:
                case OutputControlManager::kStatusScheduleStop2:
                    communication = need = true;
                    break;
                case OutputControlManager::kStatusClock:
                    communication = need = clock = true;
                    target.power = reply->power;
                    break;
                default:
                    break;
            }
        }
        pvocd_communication_ = communication;
        need_output_ = need;
        clock_error_ = clock;
    }
    store(reply->time, reply->status, reply->power);
    LoggerLog::Verbose(kTag, StringUtil::Format("%s com:%s, need:%s, clock:%s", name, Bool(communication), Bool(need),
                                    Bool(clock)));
}

void OutputControlRs485DeviceManager::UpdatePvocdErrorCount() {
    bool communication;
    {
        // Copies the flag so that the manager is called without the mutex. Each round makes one
        // call, however many of its requests failed.
        std::lock_guard<std::mutex> lock(mutex_);
        communication = pvocd_communication_;
    }
    if (communication) {
        OutputControlManager::GetInstance()->ResetPvocdErrorCount();
    } else {
        OutputControlManager::GetInstance()->SetPvocdErrorCount();
    }
}

void OutputControlRs485DeviceManager::CheckError() {
    LoggerLog::Verbose(kTag, "CheckError ");
    bool first;
    bool communication;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        first = first_check_;
        // Read and cleared under one lock, so only one caller ever sees the first pass.
        first_check_ = false;
        communication = pvocd_communication_;
    }
    std::lock_guard<std::mutex> lock(error_mutex_);
    // The first pass only takes over an event left by an earlier run and returns. If communication
    // is good, the second pass recovers that event; if not, it raises it again through Occur.
    if (first) {
        std::string detect_time;
        if (unrecovered_ && unrecovered_(&detect_time)) device_error_->Register(*this, detect_time);
        return;
    }
    if (communication) {
        device_error_->Recover(*this);
    } else {
        device_error_->Occur(*this);
    }
}

}  // namespace orvf
