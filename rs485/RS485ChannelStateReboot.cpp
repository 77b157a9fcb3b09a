/*
 * Runs the output control sequence on the devices and takes each one off the channel when it is
 * through. The shrinking device list is the progress record: an empty list means success, and the
 * cycle count limits the wait.
 */
#include "rs485/RS485ChannelStateReboot.h"

#include "rs485/RS485ChannelController.h"
#include "rs485/RS485DeviceController.h"
#include "rs485/RS485DeviceStateOControl.h"

namespace orvf {

RS485ChannelStateReboot::RS485ChannelStateReboot() : result_(std::make_unique<RebootOControlResult>()) {}

RS485ChannelStateReboot::~RS485ChannelStateReboot() = default;

RS485DeviceState* RS485ChannelStateReboot::GetInitialDeviceState(RS485ChannelController& /*controller*/) {
    return RS485DeviceStateOControl::GetInstance();
}

void RS485ChannelStateReboot::PrepareCycle(RS485ChannelController& controller) {
    // If no device has an O-control section the list becomes empty here, and the next
    // OnCycleComplete reports true.
    controller.RemoveDeviceControllers([](const RS485DeviceController& device) {
        return device.GetOControlOperationController() == nullptr;
    });
}

void RS485ChannelStateReboot::OnCycleComplete(RS485ChannelController& controller) {
    ++cycle_count_;
    controller.RemoveDeviceControllers(
        [](const RS485DeviceController& device) { return device.GetState() != RS485DeviceStateOControl::GetInstance(); });
    // The empty list is tested before the limit, so a last device that finishes on the third count
    // still gives true.
    if (controller.GetDeviceControllers().empty()) {
        result_->SetValue(true);
        controller.ClearRunning();
    } else if (cycle_count_ >= max_cycles_) {
        result_->SetValue(false);
        controller.ClearRunning();
    }
}

bool RS485ChannelStateReboot::IsContinue(RS485ChannelController& controller) {
    return !controller.GetDeviceControllers().empty() && cycle_count_ < max_cycles_;
}

void RS485ChannelStateReboot::OnChannelFinished(RS485ChannelController& /*controller*/) { result_->Abandon(); }

}  // namespace orvf
