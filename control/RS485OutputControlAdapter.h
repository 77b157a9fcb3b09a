/*
 * Declares the implementation of RS485OutputControl that ties the RS-485 layer to the daemon's two
 * controls. The device controllers see only the base interface, so they need no knowledge of the
 * control classes. The adapter's single member is the function that fetches the pseudo device.
 */
#pragma once

#include <functional>
#include <memory>

#include "rs485/RS485OutputControl.h"

namespace orvf {

// A forward declaration is enough, as the type is named here only inside a shared_ptr in a
// function signature; the source file includes the full class.
class OutputControlRs485DeviceManager;

// The output control and the self-consumption control of this daemon as the
// RS-485 device controllers ask for them.
class RS485OutputControlAdapter : public RS485OutputControl {
public:
    // The output-control pseudo device while output control runs; empty
    // otherwise. It belongs to the logging manager above this layer.
    using DeviceManagerSource = std::function<std::shared_ptr<OutputControlRs485DeviceManager>()>;

    // Explicit, so that a bare function is not turned into an adapter by accident.
    explicit RS485OutputControlAdapter(DeviceManagerSource device_manager);
    ~RS485OutputControlAdapter() override;

    bool IsSelfConsumptionEnabled() override;
    bool IsSelfConsumptionBroadcast() override;
    bool IsSelfConsumptionDigitalMode() override;
    bool IsSelfConsumptionAnalogMode() override;
    std::vector<std::int32_t> GetPurchaseMeterDeviceIds() override;
    bool IsPurchaseMeter(std::int32_t device_number) override;
    std::int32_t GetPurchaseMeterIntervalMs(std::int32_t interval_ms) override;
    // Empty unless analog mode is set and its control exists; the interval is in milliseconds.
    std::optional<std::int32_t> GetAnalogBroadcastIntervalMs() override;
    // Empty under the same conditions as the interval; otherwise the trip level in board counts.
    std::optional<std::int32_t> GetAnalogUprValue() override;
    void NotifyStartCommunication() override;
    float GetSelfConsumptionOutputRate() override;
    std::int32_t GetUprControlBehavior() override;
    std::int32_t GetRegistryPurchaseMeterOperationId(std::int32_t device_number, std::int32_t operation_id) override;
    void SetSelfConsumptionValue(const std::shared_ptr<TimeStamp>& time, const std::string& device_key,
                                 const std::string& branch_no, const std::string& measurement_id, double value,
                                 std::int32_t scale_factor, std::int32_t device_number,
                                 const std::string& unit) override;
    bool IsOutputControlEnabled() override;
    bool IsIGOControlCondition() override;
    bool IsOutputControllable() override;
    std::int32_t GetCurrentControlRate(const std::string& device_key) override;
    void SetMeterValue(const std::shared_ptr<TimeStamp>& time, const std::string& device_key,
                       const std::string& branch_no, const std::string& measurement_id, double value,
                       std::int32_t scale_factor, std::int32_t device_number) override;
    void UpdateOutputRate(std::int32_t rate) override;
    // False when there was no running pseudo device to call.
    bool ProcOutputControl() override;

private:
    // Const, so the function cannot be replaced after construction, and calls may read the member
    // without a lock.
    const DeviceManagerSource device_manager_;
};

}  // namespace orvf
