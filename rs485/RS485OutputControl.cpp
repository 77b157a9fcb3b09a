/*
 * Gives the answers of a plant with neither control and keeps the one registered object that
 * replaces them. An implementation overrides the virtual methods and is handed to Register;
 * GetRegistered then returns it, or a default object while there is none. The defaults limit
 * nothing: both rates are 100, and the methods that take values drop them.
 */
#include "rs485/RS485OutputControl.h"

#include <utility>

#include "foundation/HookSlot.h"

namespace orvf {

namespace {

// The slot is made on first use; C++ guards the initialization of a local static, so several
// threads may make the first call together.
HookSlot<std::shared_ptr<RS485OutputControl>>& Slot() {
    // Never destroyed: channel threads may still ask while the process exits.
    static auto* slot = new HookSlot<std::shared_ptr<RS485OutputControl>>();
    return *slot;
}

}  // namespace

RS485OutputControl::~RS485OutputControl() = default;

bool RS485OutputControl::IsSelfConsumptionEnabled() { return false; }

bool RS485OutputControl::IsSelfConsumptionBroadcast() { return false; }

bool RS485OutputControl::IsSelfConsumptionDigitalMode() { return false; }

bool RS485OutputControl::IsSelfConsumptionAnalogMode() { return false; }

std::vector<std::int32_t> RS485OutputControl::GetPurchaseMeterDeviceIds() { return {}; }

bool RS485OutputControl::IsPurchaseMeter(std::int32_t /*device_number*/) { return false; }

std::int32_t RS485OutputControl::GetPurchaseMeterIntervalMs(std::int32_t /*interval_ms*/) { return 0; }

std::optional<std::int32_t> RS485OutputControl::GetAnalogBroadcastIntervalMs() { return std::nullopt; }

std::optional<std::int32_t> RS485OutputControl::GetAnalogUprValue() { return std::nullopt; }

void RS485OutputControl::NotifyStartCommunication() {}

float RS485OutputControl::GetSelfConsumptionOutputRate() { return 100.0f; }

std::int32_t RS485OutputControl::GetUprControlBehavior() { return 0; }

// The id comes back unchanged, so by default a device stays on its own logging operation: 7 in, 7
// out.
std::int32_t RS485OutputControl::GetRegistryPurchaseMeterOperationId(std::int32_t /*device_number*/,
                                                                     std::int32_t operation_id) {
    return operation_id;
}

void RS485OutputControl::SetSelfConsumptionValue(const std::shared_ptr<TimeStamp>&, const std::string&,
                                                 const std::string&, const std::string&, double, std::int32_t,
                                                 std::int32_t, const std::string&) {}

bool RS485OutputControl::IsOutputControlEnabled() { return false; }

bool RS485OutputControl::IsIGOControlCondition() { return false; }

// True, unlike the other yes-or-no defaults: without a control nothing holds the output back.
bool RS485OutputControl::IsOutputControllable() { return true; }

std::int32_t RS485OutputControl::GetCurrentControlRate(const std::string& /*device_key*/) { return 100; }

void RS485OutputControl::SetMeterValue(const std::shared_ptr<TimeStamp>&, const std::string&, const std::string&,
                                       const std::string&, double, std::int32_t, std::int32_t) {}

void RS485OutputControl::UpdateOutputRate(std::int32_t /*rate*/) {}

bool RS485OutputControl::ProcOutputControl() { return false; }

std::shared_ptr<RS485OutputControl> RS485OutputControl::GetRegistered() {
    const auto registered = Slot().Get();
    // Either the slot's content or the pointer inside it can be missing, and both cases lead to
    // the default object. The caller gets a shared copy, so the control stays alive for it even if
    // Register replaces it meanwhile.
    if (registered && *registered) return *registered;
    // Made anew for each such call; the class has no fields, so nothing is lost between calls.
    return std::make_shared<RS485OutputControl>();
}

void RS485OutputControl::Register(std::shared_ptr<RS485OutputControl> control) {
    if (!control) {
        Slot().Set(nullptr);
        return;
    }
    Slot().Set(std::move(control));
}

}  // namespace orvf
