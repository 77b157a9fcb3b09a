/*
 * Answers the RS-485 device controllers' questions by passing each call on to one of two
 * singletons, SelfConsumptionControl or OutputControlManager, or to the output-control pseudo
 * device. The singleton is fetched anew in each call, so the adapter keeps no state but the source
 * of that device. The two analog queries answer with an empty optional when there is no analog
 * control in use. ProcOutputControl asks its source for the device each time, because the device
 * comes and goes while the adapter lives on.
 */
#include "control/RS485OutputControlAdapter.h"

#include <utility>

#include "control/OutputControlManager.h"
#include "control/OutputControlRs485DeviceManager.h"
#include "control/SelfConsumptionAnalogControl.h"
#include "control/SelfConsumptionControl.h"

namespace orvf {

// The source is kept as a function and not called here, so the adapter can be built before the
// pseudo device exists.
RS485OutputControlAdapter::RS485OutputControlAdapter(DeviceManagerSource device_manager)
    : device_manager_(std::move(device_manager)) {}

RS485OutputControlAdapter::~RS485OutputControlAdapter() = default;

bool RS485OutputControlAdapter::IsSelfConsumptionEnabled() {
    return SelfConsumptionControl::GetInstance()->IsEnabled();
}

bool RS485OutputControlAdapter::IsSelfConsumptionBroadcast() {
    return SelfConsumptionControl::GetInstance()->IsBroadcast();
}

bool RS485OutputControlAdapter::IsSelfConsumptionDigitalMode() {
    return SelfConsumptionControl::GetInstance()->IsDigitalMode();
}

bool RS485OutputControlAdapter::IsSelfConsumptionAnalogMode() {
    return SelfConsumptionControl::GetInstance()->IsAnalogMode();
}

std::vector<std::int32_t> RS485OutputControlAdapter::GetPurchaseMeterDeviceIds() {
    return SelfConsumptionControl::GetInstance()->GetPurchaseMeterDeviceId();
}

bool RS485OutputControlAdapter::IsPurchaseMeter(std::int32_t device_number) {
    return SelfConsumptionControl::GetInstance()->IsPurchaseMeter(device_number);
}

std::int32_t RS485OutputControlAdapter::GetPurchaseMeterIntervalMs(std::int32_t interval_ms) {
    return SelfConsumptionControl::GetInstance()->GetPurchaseMeterIntervalMs(interval_ms);
}

std::optional<std::int32_t> RS485OutputControlAdapter::GetAnalogBroadcastIntervalMs() {
    // An analog control left from an earlier analog set-up does not count.
    SelfConsumptionControl* control = SelfConsumptionControl::GetInstance();
    // One null check below covers both cases: a mode other than analog, and analog mode with no
    // control built yet. A caller must tell an empty answer from an interval of 0.
    const auto analog = control->IsAnalogMode() ? control->GetAnalogControl() : nullptr;
    if (!analog) return std::nullopt;
    return analog->GetBroadcastIntervalMs();
}

std::optional<std::int32_t> RS485OutputControlAdapter::GetAnalogUprValue() {
    // An analog control left from an earlier analog set-up does not count.
    SelfConsumptionControl* control = SelfConsumptionControl::GetInstance();
    // The mode is tested before the control is fetched, so a value worked out for analog input
    // cannot reach a controller while another mode is set.
    const auto analog = control->IsAnalogMode() ? control->GetAnalogControl() : nullptr;
    if (!analog) return std::nullopt;
    return analog->GetUprValue();
}

void RS485OutputControlAdapter::NotifyStartCommunication() {
    SelfConsumptionControl::GetInstance()->NotifyStartCommunication();
}

std::int32_t RS485OutputControlAdapter::GetRegistryPurchaseMeterOperationId(std::int32_t device_number,
                                                                            std::int32_t operation_id) {
    return SelfConsumptionControl::GetInstance()->GetRegistryPurchaseMeterOperationId(device_number, operation_id);
}

void RS485OutputControlAdapter::SetSelfConsumptionValue(const std::shared_ptr<TimeStamp>& time,
                                                        const std::string& device_key, const std::string& branch_no,
                                                        const std::string& measurement_id, double value,
                                                        std::int32_t scale_factor, std::int32_t device_number,
                                                        const std::string& unit) {
    // The value goes before the measurement id here, the other way round from this method's own
    // parameters. Keep that in mind when adding an argument.
    SelfConsumptionControl::GetInstance()->SetMeasurementValue(time, device_key, branch_no, value, measurement_id,
                                                               scale_factor, device_number, unit);
}

float RS485OutputControlAdapter::GetSelfConsumptionOutputRate() {
    return SelfConsumptionControl::GetInstance()->GetOutputRate();
}

std::int32_t RS485OutputControlAdapter::GetUprControlBehavior() {
    return SelfConsumptionControl::GetInstance()->GetUprControlBehavior();
}

bool RS485OutputControlAdapter::IsOutputControlEnabled() {
    return OutputControlManager::GetInstance()->IsOutputControlEnabled();
}

bool RS485OutputControlAdapter::IsIGOControlCondition() {
    return OutputControlManager::GetInstance()->IsIGOControlCondition();
}

bool RS485OutputControlAdapter::IsOutputControllable() {
    return OutputControlManager::GetInstance()->IsOutputControllable();
}

std::int32_t RS485OutputControlAdapter::GetCurrentControlRate(const std::string& device_key) {
    return OutputControlManager::GetInstance()->GetCurrentControlRate(device_key);
}

void RS485OutputControlAdapter::SetMeterValue(const std::shared_ptr<TimeStamp>& /*time*/,
                                              const std::string& device_key, const std::string& branch_no,
                                              const std::string& measurement_id, double value,
                                              std::int32_t scale_factor, std::int32_t device_number) {
    // The reading's time is dropped on this path, since the manager's call takes none; the
    // self-consumption path above does pass it on.
    OutputControlManager::GetInstance()->SetMeterValue(device_key, branch_no, measurement_id, value, scale_factor,
                                                       device_number);
}

void RS485OutputControlAdapter::UpdateOutputRate(std::int32_t rate) {
    OutputControlManager::GetInstance()->UpdateOutputRate(rate);
}

// True means that the pseudo device was running and its control was called. It does not tell
// whether a rate changed.
bool RS485OutputControlAdapter::ProcOutputControl() {
    // The source may itself be empty, so it is tested before the call. The local shared pointer
    // keeps the device alive until the call below has returned, even if its owner lets go of it
    // meanwhile.
    const auto manager = device_manager_ ? device_manager_() : nullptr;
    // False covers three cases alike: no source, no device at present, or a device that is not
    // running.
    if (!manager || !manager->IsRunning()) return false;
    manager->ProcOutputControl();
    return true;
}

}  // namespace orvf
