#pragma once

#include <Poco/Mutex.h>

#include <atomic>
#include <cstdint>

#include "core/LoggerStateRecord.h"
#include "foundation/Singleton.h"

namespace orvf {

// The plant's backward-flow state: which protection relay (OVGR, RPR, UPR)
// has acted and not been released. A detection from the contact inputs sets
// it and tells the self-consumption control and the logging manager; a
// release answers it with zero output; the daemon's first logging start
// closes whatever relay events the previous run left open.
//
// Threads: detections come from the contact-input timer and the analog
// self-consumption timer, releases from those or from a device controller's
// cycle thread, the clear from the thread that starts logging. State
// changes are serialised by mutex_; reads use the record's atomic. No lock
// is held while calling the self-consumption control or the logging manager.
class OrvalenLoggerStateManager {
public:
    virtual ~OrvalenLoggerStateManager();

    // Created on first use: restores the state from the relay history and,
    // during the daemon's first logging start, clears it.
    static OrvalenLoggerStateManager* GetInstance();
    static void ResetInstanceForTest();

    std::int32_t GetBackwardFlowState() const;
    // Stores the state and logs the change; an equal state does nothing.
    void SetBackwardFlowState(std::int32_t state);
    // A relay reported by the contact-input controller; 0 changes nothing.
    void DetectBackwardFlow(std::int32_t state);
    // Zero output instead of a device stop; the state goes back to 0.
    void ReleaseBackwardFlow();
    // Closes every open relay event (recovered now, unsent), asks for the
    // relay history upload and sets the state to 0. Runs once per process:
    // the creation during the first logging start and that start itself both
    // ask for it, and the closed events are uploaded once.
    void ClearBackwardFlowState();

    // The decision tables and the state.
    const LoggerStateRecord& GetLoggerStateRecord() const { return record_; }

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    OrvalenLoggerStateManager();
    OrvalenLoggerStateManager(const OrvalenLoggerStateManager&) = delete;
    OrvalenLoggerStateManager& operator=(const OrvalenLoggerStateManager&) = delete;

    void RestoreBackwardFlowState();
    void TellSelfConsumptionControl(std::int32_t state) const;

    LoggerStateRecord record_;
    Poco::Mutex mutex_;
    std::atomic<bool> cleared_{false};
};

}  // namespace orvf
