#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "control/PurchaseMeterWatch.h"
#include "foundation/Singleton.h"

namespace orvf {

class BoardInterface;
class SelfConsumptionAnalogControl;
class SelfConsumptionAnalogOutlets;
class TimeStamp;

// Self-consumption control: the output rate in percent that the RS-485
// device control applies to the PCSs while the plant must not feed power
// back into the grid. Mode 1 (digital) steps the rate after every complete
// set of purchase-meter readings against a threshold; mode 2 (analog) lets
// the analog controller it owns commit the rate; mode 0 is off and the rate
// then reads 100.
//
// A zero is never lost: every rate is committed under mutex_, which refuses
// a non-zero rate while the UPR contact is on or the backward-flow state
// forbids output control, and refuses a rate computed from a reading taken
// before a later zero (the zero generation).
//
// Threads: the RS-485 cycle and worker threads, the contact timer, the
// analog timer, the main thread and the command threads. mutex_ is a leaf
// lock; the analog controller is copied under it and called after.
class SelfConsumptionControl {
public:
    // The purchase power every purchase meter reports.
    static const std::string kPurchasePowerId;
    // Consecutive polling cycles without a complete set of purchase-meter
    // readings after which the rate lowers one step a cycle. Sets that
    // repeat themselves while the rate moves (PurchaseMeterWatch) lower it
    // one step a set the same way.
    static constexpr std::int32_t kStaleCycles = PurchaseMeterWatch::kSilentCycles;

    virtual ~SelfConsumptionControl();

    static SelfConsumptionControl* GetInstance();
    static void ResetInstanceForTest();

    // Re-reads the self-consumption settings and chooses the mode; a set-up
    // of mode 1 or 2 starts the plant at 0 %.
    void UdSCSetting();
    // Takes effect at the next UdSCSetting.
    void EnableParticularThreshold();

    bool IsEnabled() const;
    bool IsDigitalMode() const;
    bool IsAnalogMode() const;

    // Percent rounded to 0.1; 100 while the control is off.
    float GetOutputRate() const;
    // Rounds to 0.1 and stores the rate, logging a change; a non-zero rate
    // is refused while the UPR contact is on or output control is forbidden.
    void SetOutputRate(float rate);
    // Zero at once; answers the zero generation it made.
    std::uint64_t SetOutputZeroRate();
    // SetOutputRate, then one history sample of the rate.
    void SetOutputRateAndRecord(float rate);
    void ApplyZeroRate();
    // The rate the analog controller computed after reading the generation;
    // false when it was refused.
    bool SetAnalogOutputRate(float rate, std::uint64_t generation);
    // Puts back a rate saved before SetOutputZeroRate answered the
    // generation, unless a later zero (a UPR, a backward flow) came between.
    bool RestoreOutputRate(float rate, std::uint64_t generation);
    // Counts the zeros made so far.
    std::uint64_t GetRateGeneration() const;

    // Latest analog purchase power in W, for the measurement query.
    void SetAnalogPowerValue(double watts);
    // Mode 2 with a stored value only.
    bool GetAnalogPowerValue(double* watts, std::shared_ptr<TimeStamp>* time) const;

    // One decoded value of an RS-485 device (the time is not used).
    void SetMeasurementValue(const std::shared_ptr<TimeStamp>& time, const std::string& physical_id,
                             const std::string& branch_no, double value, const std::string& measurement_id,
                             std::int32_t scale, std::int32_t device_id, const std::string& unit);
    // A channel starts a polling cycle: the collected readings are dropped;
    // after kStaleCycles cycles without a complete set the rate lowers.
    void NotifyStartCommunication();
    // All purchase meters of one polling cycle run the operation of the
    // first one asked.
    std::int32_t GetRegistryPurchaseMeterOperationId(std::int32_t device_id, std::int32_t operation_id);
    bool IsPurchaseMeter(std::int32_t device_id) const;
    // Empty outside digital mode.
    std::vector<std::int32_t> GetPurchaseMeterDeviceId() const;
    // While the control is on and broadcasts: the smaller of the
    // purchase-meter interval and the given one; 0 otherwise.
    std::int32_t GetPurchaseMeterIntervalMs(std::int32_t interval_ms) const;
    bool IsBroadcast() const;
    // 1: a backward flow is answered with zero output; 0: with a stop
    // command. 0 while the control is off.
    std::int32_t GetUprControlBehavior() const;
    // On and inside the measurement hours.
    bool IsControlTime() const;
    // Digital threshold in kW.
    float GetThreshold() const;

    // The UPR relay's contact; on holds the rate at zero.
    void SetUprContactState(bool on);
    bool GetUprContactState() const;
    // The state manager's backward-flow state after every change of it;
    // while it forbids output control no rate above zero is committed (the
    // zero itself comes with NotifyBackwardFlow).
    void SetBackwardFlowState(std::int32_t state, bool output_control_allowed);
    // The reaction to a newly detected backward-flow state: zero recorded
    // when the state forbids output control.
    void NotifyBackwardFlow();

    void SetDeviceCheckFlag(bool flag);
    bool GetDeviceCheckFlag() const;

    // The analog loop runs between these two (mode 2 only) on the board
    // given, reporting through the outlets.
    void StartLogging(std::shared_ptr<BoardInterface> board, std::shared_ptr<SelfConsumptionAnalogOutlets> outlets);
    void StopLogging();

    // The analog control; empty until an analog set-up.
    std::shared_ptr<SelfConsumptionAnalogControl> GetAnalogControl() const;

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    enum class Commit { kStored, kSame, kRefused };

    SelfConsumptionControl();

    // Under mutex_: stores the rounded rate unless refused. The generation,
    // when given, must still be the current one. The log line is left in
    // *line for the caller to write after the lock.
    Commit CommitLocked(float rate, const std::optional<std::uint64_t>& generation, std::string* line);
    std::uint64_t ZeroLocked(std::string* line);
    void AddRateSample(float rate);
    // One step down on stale readings (why: for the log line); the caller
    // checked the gates.
    void LowerForStaleReadings(const std::string& why);
    bool SetUpDigital(bool particular_allowed);

    mutable std::mutex mutex_;
    // Guarded by mutex_.
    std::shared_ptr<SelfConsumptionAnalogControl> analog_control_;
    std::atomic<bool> device_check_flag_{false};
    std::atomic<std::int32_t> mode_{0};
    std::vector<std::int32_t> purchase_meter_ids_;
    struct Reading {
        float kw = 0.0f;    // rounded to 0.1
        double raw = 0.0;   // as the meter gave it
    };
    // One slot per purchase meter, in the order of purchase_meter_ids_.
    std::vector<std::optional<Reading>> purchase_meter_values_;
    PurchaseMeterWatch meter_watch_;
    std::int32_t operation_id_ = -1;
    std::int32_t purchase_meter_interval_ms_ = 0;
    float threshold_ = 20.0f;
    std::int32_t raise_rate_ = 2;
    std::int32_t lowering_rate_ = 2;
    bool broadcast_ = false;
    std::int32_t upr_control_behavior_ = 0;
    float output_rate_ = 0.0f;
    bool particular_threshold_enabled_ = false;
    bool upr_contact_on_ = false;
    double analog_power_value_ = 0.0;
    std::shared_ptr<TimeStamp> analog_power_time_;
    // The zeros made so far.
    std::uint64_t zero_generation_ = 0;
    std::int32_t backward_flow_state_ = 0;
    bool output_control_allowed_ = true;
    // Polling cycles begun since the last complete set.
    std::int32_t cycles_without_set_ = 0;
};

}  // namespace orvf
