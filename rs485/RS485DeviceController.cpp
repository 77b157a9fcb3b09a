#include "rs485/RS485DeviceController.h"

#include <utility>

#include "rs485/LoggingInfoDevice.h"

namespace orvf {

RS485DeviceController::RS485DeviceController(std::int32_t channel_number, std::shared_ptr<LoggingInfoDevice> device)
    : channel_number_(channel_number), device_(std::move(device)) {}

RS485DeviceController::~RS485DeviceController() = default;

std::int32_t RS485DeviceController::GetAddress() const { return device_ ? device_->GetAddress() : 0; }

void RS485DeviceController::SetBackwardFlowAction(std::int32_t state) {
    backward_flow_state_ = state;
    backward_flow_action_pending_ = true;
}

void RS485DeviceController::WriteErrorRateLog(const std::shared_ptr<TimeStamp>& /*time*/) { ++error_rate_log_count_; }

}  // namespace orvf
