#include "echonet/EchonetChannelController.h"

namespace orvf {

EchonetChannelController::EchonetChannelController() = default;

EchonetChannelController::~EchonetChannelController() = default;

void EchonetChannelController::Start() { started_ = true; }

void EchonetChannelController::Stop() { started_ = false; }

int EchonetChannelController::WriteToEchonetDevice(const ParameterMap& /*parameters*/) { return 0; }

std::string EchonetChannelController::ReadFromEchonetDevice(const ParameterMap& /*parameters*/) { return ""; }

void EchonetChannelController::WriteErrorRateLog(const std::shared_ptr<TimeStamp>& /*time*/) {}

}  // namespace orvf
