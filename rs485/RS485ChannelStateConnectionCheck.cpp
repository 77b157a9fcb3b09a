/*
 * Puts the devices into the connection-check state and gathers their answers into one list for the
 * waiting caller. OnCycleComplete delivers the list, IsContinue grants one more cycle, and
 * OnChannelFinished releases a waiter who got nothing.
 */
#include "rs485/RS485ChannelStateConnectionCheck.h"

#include <vector>

#include "rs485/RS485ChannelController.h"
#include "rs485/RS485DeviceController.h"
#include "rs485/RS485DeviceStateConnectionCheck.h"

namespace orvf {

RS485ChannelStateConnectionCheck::RS485ChannelStateConnectionCheck()
    : result_(std::make_unique<RS485ChannelConnectionResult>()) {}

RS485ChannelStateConnectionCheck::~RS485ChannelStateConnectionCheck() = default;

RS485DeviceState* RS485ChannelStateConnectionCheck::GetInitialDeviceState(RS485ChannelController& /*controller*/) {
    return RS485DeviceStateConnectionCheck::GetInstance();
}

void RS485ChannelStateConnectionCheck::OnCycleComplete(RS485ChannelController& controller) {
    auto list = std::make_shared<std::vector<std::shared_ptr<RS485DeviceConnectionResult>>>();
    for (const auto& device : controller.GetDeviceControllers()) {
        if (!device) continue;
        // A device without a result yet is left out of the list, so a missing entry differs from
        // one that reports not connected.
        if (auto result = device->GetConnectionResult()) list->push_back(result);
    }
    result_->SetValue(list);
}

bool RS485ChannelStateConnectionCheck::IsContinue(RS485ChannelController& /*controller*/) {
    // The first question is answered true and the second false, which makes two cycles.
    if (continued_) return false;
    continued_ = true;
    return true;
}

void RS485ChannelStateConnectionCheck::OnChannelFinished(RS485ChannelController& /*controller*/) {
    result_->Abandon();
}

}  // namespace orvf
