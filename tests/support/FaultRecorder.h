#pragma once

#include <cstddef>
#include <mutex>
#include <set>

#include "foundation/SystemFaultReport.h"

namespace orvf {

// Stands in for the logger core's handler of the foundation's fault reports
// while it lives (RAII): counts what was reported, each kind once, as the
// system-error reports do. The previous handler is not kept: the one
// installed afterwards is none.
class FaultRecorder {
public:
    FaultRecorder() {
        SystemFaultReport::SetHandler([this](SystemFault fault) {
            std::lock_guard<std::mutex> lock(mutex_);
            kinds_.insert(fault);
            ++reports_;
        });
    }
    ~FaultRecorder() { SystemFaultReport::SetHandler(nullptr); }
    FaultRecorder(const FaultRecorder&) = delete;
    FaultRecorder& operator=(const FaultRecorder&) = delete;

    // Number of distinct kinds reported.
    std::size_t ReportedCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return kinds_.size();
    }
    // Whether that kind was reported.
    bool Reported(SystemFault fault) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return kinds_.count(fault) != 0;
    }
    // Every report, repeats included.
    std::size_t Reports() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return reports_;
    }

private:
    mutable std::mutex mutex_;
    std::set<SystemFault> kinds_;
    std::size_t reports_ = 0;
};

}  // namespace orvf
