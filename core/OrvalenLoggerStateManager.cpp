/*
 * Keeps the backward-flow state in record_ and passes each new state on to the self-consumption
 * control, together with whether output control is allowed in it. Detection and release go through
 * SetBackwardFlowState, which drops an equal state. The restore and the clear write the record
 * directly and tell the control themselves, so it hears of the state even when the value has not
 * changed.
 */
#include "core/OrvalenLoggerStateManager.h"

#include <memory>
#include <string>
#include <vector>

#include "control/SelfConsumptionAnalogControl.h"
#include "control/SelfConsumptionControl.h"
#include "core/LoggerManager.h"
#include "core/LoggingManager.h"
#include "database/ORHistoryDatabase.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"
#include "upload/ORHistorySendManager.h"

namespace orvf {

namespace {

const std::string kTag = "ORVLStMgr";

std::string Bracketed(std::int32_t state) { return "[" + std::to_string(state) + "]"; }

}  // namespace

// The restore runs first, so the clear starts from a set state. Both are called as members here
// because GetInstance would ask the singleton for an object still being built.
OrvalenLoggerStateManager::OrvalenLoggerStateManager() {
    RestoreBackwardFlowState();
    if (LoggerManager::IsFirstLoggingIfBuilt()) ClearBackwardFlowState();
}

OrvalenLoggerStateManager::~OrvalenLoggerStateManager() = default;

OrvalenLoggerStateManager* OrvalenLoggerStateManager::GetInstance() {
    return Singleton<OrvalenLoggerStateManager>::Get();
}

void OrvalenLoggerStateManager::ResetInstanceForTest() { Singleton<OrvalenLoggerStateManager>::Reset(); }

std::int32_t OrvalenLoggerStateManager::GetBackwardFlowState() const { return record_.GetBackwardFlowState(); }

void OrvalenLoggerStateManager::SetBackwardFlowState(std::int32_t state) {
    {
        // The lock covers compare, log and store, so two threads reporting the same state give one
        // change line. The block ends before the control is called, because the control takes a
        // lock of its own.
        Poco::Mutex::ScopedLock lock(mutex_);
        const std::int32_t old_state = record_.GetBackwardFlowState();
        if (old_state == state) return;
        LoggerLog::Info(kTag, "Backward Flow St chg " + Bracketed(old_state) + " -> " + Bracketed(state));
        record_.SetBackwardFlowState(state);
    }
    TellSelfConsumptionControl(state);
}

void OrvalenLoggerStateManager::TellSelfConsumptionControl(std::int32_t state) const {
    // The control commits every rate against this state under its own lock.
    SelfConsumptionControl::GetInstance()->SetBackwardFlowState(state, record_.IsOutputControlAllowed(state));
}

// The state is stored before the control and the logging manager are told, so both find the new
// state when they read it. A repeated detection of the same state changes nothing in
// SetBackwardFlowState, but still reaches both of them.
void OrvalenLoggerStateManager::DetectBackwardFlow(std::int32_t state) {
    LoggerLog::Debug(kTag, "DetectBackwardFlow Start");
    if (state == LoggerStateRecord::kStateNone) {
        LoggerLog::Debug(kTag, "DetectBackwardFlow return NONE");
        return;
    }
    LoggerLog::Info(kTag, "DetectBackwardFlow " + Bracketed(state) + " was detected.");
    SetBackwardFlowState(state);
    SelfConsumptionControl::GetInstance()->NotifyBackwardFlow();
    LoggingManager::GetInstance()->HandleBackwardFlow();
    LoggerLog::Debug(kTag, "DetectBackwardFlow return End");
}

void OrvalenLoggerStateManager::ReleaseBackwardFlow() {
    SelfConsumptionControl* control = SelfConsumptionControl::GetInstance();
    // The analog control may be absent; the shared pointer keeps it alive for the length of the
    // call.
    if (const std::shared_ptr<SelfConsumptionAnalogControl> analog = control->GetAnalogControl()) {
        analog->ResetUprCounter();
    }
    // The zero rate is set while the old state still stands; only then does the state go back to
    // none.
    control->SetOutputZeroRate();
    if (GetBackwardFlowState() != LoggerStateRecord::kStateNone) SetBackwardFlowState(LoggerStateRecord::kStateNone);
}

void OrvalenLoggerStateManager::ClearBackwardFlowState() {
    // exchange returns the old value: the first caller gets false and goes on, a later one gets
    // true and leaves, even while the first is still working.
    if (cleared_.exchange(true)) return;
    LoggerLog::Debug(kTag, "In Ct Clear DB insert");
    // The events are closed and marked unsent before the upload is asked for, so that the upload
    // can find them.
    ORHistoryDatabase::GetInstance()->UpdateRecoverDateAndSentFlag(std::shared_ptr<TimeStamp>(TimeStamp::Now()),
                                                                   false);
    LoggerLog::Debug(kTag, "In Ct Clear Cloud snd");
    ORHistorySendManager::GetInstance()->SendOvgrRprHistoryToCloud(true);
    record_.SetBackwardFlowState(LoggerStateRecord::kStateNone);
    // SetBackwardFlowState would return early here when the state is already none, as it is after
    // the restore, and the control would not be told.
    TellSelfConsumptionControl(LoggerStateRecord::kStateNone);
    LoggerLog::Debug(kTag, "Clear Backward flow state " + Bracketed(LoggerStateRecord::kStateNone));
}

void OrvalenLoggerStateManager::RestoreBackwardFlowState() {
    std::vector<std::shared_ptr<OvgrRprHistoryData>> open_events;
    ORHistoryDatabase::GetInstance()->SelectOvgrRprHistoryNonSetRecoverDate(open_events);
    // An open event says only that a relay acted before the last run ended,
    // not that it is still tripped; the contact inputs report the relays
    // afresh once logging runs. Holding the plant in a stale state would
    // leave nothing to release it, so the restored state is none.
    record_.SetBackwardFlowState(LoggerStateRecord::kStateNone);
    TellSelfConsumptionControl(LoggerStateRecord::kStateNone);
    LoggerLog::Info(kTag, "Restore Backward flow st " + Bracketed(record_.GetBackwardFlowState()));
}

}  // namespace orvf
