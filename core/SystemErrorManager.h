#pragma once

#include <mutex>
#include <set>
#include <string>

#include "foundation/Singleton.h"

namespace orvf {

// Reports failures of the logger's own platform, each kind at most once per run.
// Building the instance installs it as the handler of the foundation's fault
// reports, so file-operation and storage-card failures met below the core
// reach it too.
class SystemErrorManager {
public:
    virtual ~SystemErrorManager() = default;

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

    mutable std::mutex mutex_;
    std::set<std::string> reported_;
};

}  // namespace orvf
