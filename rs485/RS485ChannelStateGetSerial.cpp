/*
 * Puts the devices into the serial-read state but delivers the result of the first one alone.
 * IsContinue answers true once and then false, and OnChannelFinished covers a channel that ended
 * before a delivery.
 */
#include "rs485/RS485ChannelStateGetSerial.h"

#include "rs485/RS485ChannelController.h"
#include "rs485/RS485DeviceController.h"
#include "rs485/RS485DeviceStateGetSerial.h"

namespace orvf {

RS485ChannelStateGetSerial::RS485ChannelStateGetSerial() : result_(std::make_unique<RS485ChannelSerialResult>()) {}

RS485ChannelStateGetSerial::~RS485ChannelStateGetSerial() = default;

RS485DeviceState* RS485ChannelStateGetSerial::GetInitialDeviceState(RS485ChannelController& /*controller*/) {
    return RS485DeviceStateGetSerial::GetInstance();
}

void RS485ChannelStateGetSerial::OnCycleComplete(RS485ChannelController& controller) {
    const auto devices = controller.GetDeviceControllers();
    // Without devices nothing is delivered here, so the waiter is released by Abandon. A null
    // first entry does deliver, namely null.
    if (devices.empty()) return;
    result_->SetValue(devices.front() ? devices.front()->GetSerialResult() : nullptr);
}

bool RS485ChannelStateGetSerial::IsContinue(RS485ChannelController& /*controller*/) {
    if (continued_) return false;
    continued_ = true;
    return true;
}

void RS485ChannelStateGetSerial::OnChannelFinished(RS485ChannelController& /*controller*/) { result_->Abandon(); }

}  // namespace orvf
