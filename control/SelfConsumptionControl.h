#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/Singleton.h"

namespace orvf {

class SelfConsumptionAnalogControl;

// Self-consumption control: the output rate in percent that the RS-485
// device control applies to the PCSs while the control is on (mode 1
// digital, 2 analog; 0 off, the rate then reads 100).
// Stand-in: the least its callers need until the real class replaces it.
// The mode, the UPR control behaviour, the broadcast setting and the
// purchase meters come from the settings without the completeness checks;
// there is no digital stepping, no analog loop and no history sample.
class SelfConsumptionControl {
public:
    virtual ~SelfConsumptionControl();

    static SelfConsumptionControl* GetInstance();
    static void ResetInstanceForTest();

    // Re-reads the self-consumption settings after a load of the plant
    // settings and chooses the mode; a set-up of mode 1 or 2 starts at 0 %.
    void UdSCSetting();

    bool IsEnabled() const;
    bool IsDigitalMode() const;
    bool IsAnalogMode() const;

    // Percent rounded to 0.1; 100 while the control is off.
    float GetOutputRate() const;
    // Rounds to 0.1 and stores the rate, logging a change.
    void SetOutputRate(float rate);
    void SetOutputZeroRate();
    // The UPR relay's contact as the contact watch last reported it.
    void SetUprContactState(bool on);
    bool GetUprContactState() const;
    // 1: a backward flow is answered with zero output; 0: with a stop
    // command. 0 while the control is off.
    std::int32_t GetUprControlBehavior() const;
    // A new backward-flow state: zero output when the state does not allow
    // output control.
    void NotifyBackwardFlow();

    // The rate is broadcast on the channels instead of polled (analog mode:
    // the analog control's setting; digital mode: the control's own).
    bool IsBroadcast() const;
    void SetBroadcast(bool on);
    // Device numbers of the purchase meters; empty outside digital mode.
    std::vector<std::int32_t> GetPurchaseMeterDeviceId() const;
    bool IsPurchaseMeter(std::int32_t device_number) const;
    void SetPurchaseMeterDeviceIds(std::vector<std::int32_t> device_numbers);
    // While the control is on and broadcasts: the smaller of the
    // purchase-meter interval and the given interval; 0 otherwise.
    std::int32_t GetPurchaseMeterIntervalMs(std::int32_t interval_ms) const;
    void SetPurchaseMeterIntervalMs(std::int32_t milliseconds);
    // Chooses the mode directly (0, 1 or 2), as a set-up of that mode would;
    // mode 2 makes an analog control when there is none.
    void SetMode(std::int32_t mode);

    void SetDeviceCheckFlag(bool flag);
    bool GetDeviceCheckFlag() const;

    // The analog loop runs between these two (analog mode only).
    void StartLogging();
    void StopLogging();

    // The analog control; empty until an analog set-up.
    std::shared_ptr<SelfConsumptionAnalogControl> GetAnalogControl() const;

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    SelfConsumptionControl();

    // A leaf lock: guards the rate and the analog control only.
    mutable std::mutex mutex_;
    std::shared_ptr<SelfConsumptionAnalogControl> analog_control_;
    float output_rate_ = 0.0f;
    std::atomic<std::int32_t> mode_{0};
    std::atomic<std::int32_t> upr_control_behavior_{0};
    std::atomic<bool> device_check_flag_{false};
    std::atomic<bool> upr_contact_state_{false};
    std::atomic<bool> broadcast_{false};
    std::atomic<std::int32_t> purchase_meter_interval_ms_{0};
    // Guarded by mutex_.
    std::vector<std::int32_t> purchase_meter_ids_;
};

}  // namespace orvf
