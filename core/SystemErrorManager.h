#pragma once

#include <mutex>
#include <set>
#include <string>

namespace orvf {

// Reports failures of the logger's own platform, each kind at most once per run.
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
    SystemErrorManager() = default;
    void Detect(const std::string& name, const std::string& message);

    mutable std::mutex mutex_;
    std::set<std::string> reported_;
};

}  // namespace orvf
