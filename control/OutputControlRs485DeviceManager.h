#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "rs485/ErrorInformationInterface.h"

namespace Poco {
class Timer;
}

namespace orvf {

class OutputControlRs485DeviceError;
class TimeStamp;

// The output-control pseudo device ("0101") while logging runs with output
// control: keeps the target powers of OutputControlManager fresh (at
// creation, then on a 30 s timer whenever a tick calls for it), counts failed
// daemon exchanges, and raises and clears the level-9 "internal error" event
// of a lost daemon. The RS-485 device control calls ProcOutputControl once
// per PCS control pass.
//
// One mutex guards the members; it is not held while the daemon is asked or
// while the output-control manager or the error registry is called (the
// registry has a mutex of its own).
class OutputControlRs485DeviceManager : public ErrorInformationInterface {
public:
    // Answers whether an earlier run left the level-9 event unrecovered, and
    // its detection time ("%Y-%m-%d %H:%M:%S"). The logging manager above
    // this layer registers it.
    using UnrecoveredErrorSource = std::function<bool(std::string* detect_time)>;

    explicit OutputControlRs485DeviceManager(UnrecoveredErrorSource unrecovered = nullptr);
    ~OutputControlRs485DeviceManager() override;
    OutputControlRs485DeviceManager(const OutputControlRs485DeviceManager&) = delete;
    OutputControlRs485DeviceManager& operator=(const OutputControlRs485DeviceManager&) = delete;

    // ErrorInformationInterface
    std::string GetPhysicalId() override;
    std::int32_t GetErrorWaitingTime() override;
    bool HasStatusCode() override;
    bool IsErrorValidTime() override;

    void Setup();
    void StartLogging();
    void StopLogging();
    // One step per PCS control pass.
    void ProcOutputControl();
    bool IsOutputControlDevice();
    // The polling tick (the timer's callback runs it).
    void TargetPowerPolling();
    void UpdateCurrentTargetPower();
    void UpdateNextTargetPower();
    void UpdatePvocdErrorCount();
    void CheckError();

    // Whether StartLogging ran and StopLogging did not.
    bool IsRunning() const;
    bool IsPvocdCommunication() const;
    bool IsClockError() const;
    double GetCertifiedCapacity() const;
    bool HasErrorEntry() const;

    static constexpr std::int32_t kErrorWaitingTimeMs = 300000;
    static constexpr long kPollingIntervalMs = 30000;
    // The timer's period for managers made from now on (tests drive the
    // ticks themselves and set it beyond their run).
    static void SetPollingIntervalForTest(long milliseconds);

private:
    struct Target {
        double power = 0.0;
        std::unique_ptr<TimeStamp> time;
    };

    void OnTimer(Poco::Timer& timer);
    // Asks one target up to four times and takes its answer.
    void UpdateTarget(bool current);
    // The capacity to send: the settings' certified capacity whenever they
    // give one (also after it changed), else what was set at the first pass.
    double CapacityToSend();

    const std::string device_id_ = "0101";
    const UnrecoveredErrorSource unrecovered_;
    mutable std::mutex mutex_;
    mutable std::mutex error_mutex_;
    bool capacity_unset_ = true;
    bool started_ = false;
    bool pvocd_communication_ = true;
    bool need_output_ = false;
    bool clock_error_ = false;
    bool first_check_ = true;
    const std::int32_t no_reply_rate_ = 100;
    double certified_capacity_ = 0.0;
    Target current_;
    Target next_;
    std::unique_ptr<Poco::Timer> polling_timer_;
    std::unique_ptr<OutputControlRs485DeviceError> device_error_;
};

}  // namespace orvf
