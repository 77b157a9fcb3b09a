#include "rs485/RS485ChannelController.h"

#include <cstdio>
#include <string>
#include <utility>

#include "control/SelfConsumptionControl.h"
#include "foundation/LoggerLog.h"
#include "rs485/LoggingInfoChannel.h"
#include "rs485/RS485ChannelState.h"
#include "rs485/RS485DeviceController.h"

namespace orvf {

namespace {

const std::string kTag = "485ChCtl";

}  // namespace

RS485ChannelController::RS485ChannelController(std::unique_ptr<LoggingInfoChannel> channel)
    : logging_info_channel_(std::move(channel)) {}

RS485ChannelController::~RS485ChannelController() = default;

void RS485ChannelController::SetChannelState(std::unique_ptr<RS485ChannelState> state) {
    channel_state_ = std::move(state);
}

void RS485ChannelController::Start() {
    if (set_up_) return;
    set_up_ = true;
    if (logging_info_channel_) {
        for (const auto& device : logging_info_channel_->GetDevices()) {
            device_controllers_.push_back(std::make_shared<RS485DeviceController>(GetChannelNumber(), device));
        }
    }
    started_ = true;
    running_ = true;
}

void RS485ChannelController::Stop() { started_ = false; }

void RS485ChannelController::ClearRunning() { running_ = false; }

void RS485ChannelController::ForceBroadcast() {
    const float rate = SelfConsumptionControl::GetInstance()->GetOutputRate();
    std::lock_guard<std::mutex> lock(broadcast_mutex_);
    forced_broadcast_rates_.push_back(rate);
}

std::int32_t RS485ChannelController::SetBackwardFlowAction(std::int32_t state) {
    for (const auto& device : device_controllers_) {
        if (device) device->SetBackwardFlowAction(state);
    }
    return 1;
}

void RS485ChannelController::RequestWakeUp() {
    if (started_) Log("Debug", "Rq WakeUp");
}

void RS485ChannelController::WriteErrorRateLog(const std::shared_ptr<TimeStamp>& time) {
    for (const auto& device : device_controllers_) {
        if (!device) {
            Log("Error", "skip dev_ctl null");
            continue;
        }
        device->WriteErrorRateLog(time);
    }
}

std::int32_t RS485ChannelController::GetChannelNumber() const {
    return logging_info_channel_ ? logging_info_channel_->GetChannelNumber() : 0;
}

std::vector<float> RS485ChannelController::GetForcedBroadcastRates() const {
    std::lock_guard<std::mutex> lock(broadcast_mutex_);
    return forced_broadcast_rates_;
}

void RS485ChannelController::Log(const std::string& level, const std::string& message) const {
    char prefix[32];
    std::snprintf(prefix, sizeof(prefix), "<C%d> ", static_cast<int>(GetChannelNumber()));
    const std::string line = prefix + message;
    if (level == "Error") {
        LoggerLog::Error(kTag, line);
    } else {
        LoggerLog::Debug(kTag, line);
    }
}

}  // namespace orvf
