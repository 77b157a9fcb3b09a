#include "control/OutputControlRs485DeviceManager.h"

namespace orvf {

OutputControlRs485DeviceManager::OutputControlRs485DeviceManager() = default;

OutputControlRs485DeviceManager::~OutputControlRs485DeviceManager() = default;

void OutputControlRs485DeviceManager::StartLogging() { running_ = true; }

void OutputControlRs485DeviceManager::StopLogging() { running_ = false; }

bool OutputControlRs485DeviceManager::IsRunning() const { return running_; }

}  // namespace orvf
