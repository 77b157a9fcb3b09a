#pragma once

#include <atomic>

namespace orvf {

// The output-control pseudo device: polls the target power of the
// output-control daemon while logging runs with output control.
// Stand-in: the least its callers need until the real class replaces it.
// There is no polling timer; a start and a stop are only recorded.
class OutputControlRs485DeviceManager {
public:
    OutputControlRs485DeviceManager();
    virtual ~OutputControlRs485DeviceManager();
    OutputControlRs485DeviceManager(const OutputControlRs485DeviceManager&) = delete;
    OutputControlRs485DeviceManager& operator=(const OutputControlRs485DeviceManager&) = delete;

    // Starts the target-power polling timer when output control is enabled.
    void StartLogging();
    // Stops and deletes that timer.
    void StopLogging();
    // Whether StartLogging ran and StopLogging did not.
    bool IsRunning() const;

private:
    std::atomic<bool> running_{false};
};

}  // namespace orvf
