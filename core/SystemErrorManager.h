#pragma once

#include <mutex>
#include <set>
#include <string>

#include "foundation/Singleton.h"

namespace orvf {

// Reports failures of the logger's own platform (storage card, files,
// databases, an abnormal restart) as level "8" events, each kind at most once
// per run: they can repeat at a high rate once the card is gone. Building the
// instance installs it as the handler of the foundation's fault reports, so
// file-operation and storage-card failures met below the core reach it too.
//
// A kind is marked reported before its event is made, so a failure met while
// the event is written (the status log of a failing card) reports nothing
// again. Detections come from any thread; the event is made on the
// detecting thread, outside the manager's lock.
class SystemErrorManager {
public:
    virtual ~SystemErrorManager();

    static SystemErrorManager* GetInstance();
    // Tests: forget what this run has reported.
    static void ResetInstanceForTest();

    void DetectAbnormalRestart();
    void DetectFileOperationError();
    void DetectDBError();
    void DetectSDCardError();

    // Number of distinct kinds reported in this run.
    std::size_t ReportedCount() const;

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    SystemErrorManager();
    void Detect(const std::string& name, const std::string& message);
    // The level "8" event of the kind: physical id the logger id, or the
    // board serial number without one.
    void NotifySystemError(const std::string& name);

    mutable std::mutex mutex_;
    std::set<std::string> reported_;
};

}  // namespace orvf
