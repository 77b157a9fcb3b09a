#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvf {

class TimeStamp;

// The output control and the self-consumption control as a device
// controller sees them: the rate to write into a PCS, the measured values
// those controls take, and the conditions that decide the device's state.
// The controls live above the pollers; an adapter of theirs is registered
// by the logger core, and a test hands its own fake to the controller. Every
// answer without a registered implementation is that of a plant with
// neither control.
class RS485OutputControl {
public:
    virtual ~RS485OutputControl();

    // ---- Self-consumption control ----
    virtual bool IsSelfConsumptionEnabled();
    // The control broadcasts its rate on the channels instead of polling.
    virtual bool IsSelfConsumptionBroadcast();
    // Mode 1: the rate follows the purchase meters.
    virtual bool IsSelfConsumptionDigitalMode();
    // Mode 2: the rate follows the analog input.
    virtual bool IsSelfConsumptionAnalogMode();
    // Device numbers of the purchase meters (digital mode; empty otherwise).
    virtual std::vector<std::int32_t> GetPurchaseMeterDeviceIds();
    virtual bool IsPurchaseMeter(std::int32_t device_number);
    // While the control broadcasts: the smaller of the purchase-meter
    // interval and the given one; 0 otherwise.
    virtual std::int32_t GetPurchaseMeterIntervalMs(std::int32_t interval_ms);
    // The analog control's broadcast interval; empty while there is no
    // analog control.
    virtual std::optional<std::int32_t> GetAnalogBroadcastIntervalMs();
    // The analog control's UPR trigger level in input counts; empty while
    // there is no analog control.
    virtual std::optional<std::int32_t> GetAnalogUprValue();
    // A channel starts a new poll of its devices.
    virtual void NotifyStartCommunication();
    // Percent; 100 while the control is off.
    virtual float GetSelfConsumptionOutputRate();
    // 1: a backward flow is answered with a zero limit instead of a stop.
    virtual std::int32_t GetUprControlBehavior();
    // A purchase meter keeps the first operation of the control's round.
    virtual std::int32_t GetRegistryPurchaseMeterOperationId(std::int32_t device_number, std::int32_t operation_id);
    virtual void SetSelfConsumptionValue(const std::shared_ptr<TimeStamp>& time, const std::string& device_key,
                                         const std::string& branch_no, const std::string& measurement_id, double value,
                                         std::int32_t scale_factor, std::int32_t device_number,
                                         const std::string& unit);

    // ---- Output control ----
    virtual bool IsOutputControlEnabled();
    // The output control has no valid clock yet: devices poll their
    // "IG-O-control" list.
    virtual bool IsIGOControlCondition();
    virtual bool IsOutputControllable();
    // Percent 0 to 100 to apply to the device now.
    virtual std::int32_t GetCurrentControlRate(const std::string& device_key);
    virtual void SetMeterValue(const std::shared_ptr<TimeStamp>& time, const std::string& device_key,
                               const std::string& branch_no, const std::string& measurement_id, double value,
                               std::int32_t scale_factor, std::int32_t device_number);
    // Records an applied rate in the output-control history.
    virtual void UpdateOutputRate(std::int32_t rate);
    // One pass of the output-control pseudo device before a rate question;
    // false when it does not run (the question is then answered no).
    virtual bool ProcOutputControl();

    // The implementation the logger core registered, or the one of a plant
    // without controls.
    static std::shared_ptr<RS485OutputControl> GetRegistered();
    // An empty pointer removes the registration.
    static void Register(std::shared_ptr<RS485OutputControl> control);
};

}  // namespace orvf
