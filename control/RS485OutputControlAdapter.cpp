#include "control/RS485OutputControlAdapter.h"

#include <utility>

#include "control/OutputControlManager.h"
#include "control/OutputControlRs485DeviceManager.h"
#include "control/SelfConsumptionControl.h"

namespace orvf {

RS485OutputControlAdapter::RS485OutputControlAdapter(DeviceManagerSource device_manager)
    : device_manager_(std::move(device_manager)) {}

RS485OutputControlAdapter::~RS485OutputControlAdapter() = default;

bool RS485OutputControlAdapter::IsSelfConsumptionEnabled() {
    return SelfConsumptionControl::GetInstance()->IsEnabled();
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

bool RS485OutputControlAdapter::ProcOutputControl() {
    const auto manager = device_manager_ ? device_manager_() : nullptr;
    // The pseudo device has no pass of its own yet; that it runs is enough.
    return manager && manager->IsRunning();
}

}  // namespace orvf
