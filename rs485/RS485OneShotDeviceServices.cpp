/*
 * Wraps another services object for devices that are not logged. Questions about errors, backward
 * flow and first logging go to the inner object, while attaching a device yields no record and no
 * summary is reported as running. Releasing the backward flow is forwarded too, so it acts on the
 * inner services.
 */
#include "rs485/RS485OneShotDeviceServices.h"

#include <utility>

namespace orvf {

// A null inner is replaced by a plain RS485DeviceServices, so the forwarding methods can use
// inner_ without a check.
RS485OneShotDeviceServices::RS485OneShotDeviceServices(std::shared_ptr<RS485DeviceServices> inner)
    : inner_(inner ? std::move(inner) : std::make_shared<RS485DeviceServices>()) {}

RS485OneShotDeviceServices::~RS485OneShotDeviceServices() = default;

std::shared_ptr<RS485DeviceValueRecord> RS485OneShotDeviceServices::AttachDevice(
    std::int32_t /*channel_number*/, const std::string& /*device_key*/,
    const std::shared_ptr<MeasurementDevice>& /*catalogue_device*/) {
    return nullptr;
}

bool RS485OneShotDeviceServices::IsSummaryRunning() { return false; }

std::vector<StatusLogData> RS485OneShotDeviceServices::GetUnrecoveredErrors() { return inner_->GetUnrecoveredErrors(); }

std::int32_t RS485OneShotDeviceServices::GetBackwardFlowState() { return inner_->GetBackwardFlowState(); }

bool RS485OneShotDeviceServices::IsRestartAfterStop(std::int32_t backward_flow_state) {
    return inner_->IsRestartAfterStop(backward_flow_state);
}

bool RS485OneShotDeviceServices::IsOutputControlAllowed(std::int32_t backward_flow_state) {
    return inner_->IsOutputControlAllowed(backward_flow_state);
}

void RS485OneShotDeviceServices::ReleaseBackwardFlow() { inner_->ReleaseBackwardFlow(); }

bool RS485OneShotDeviceServices::IsFirstLogging() { return inner_->IsFirstLogging(); }

}  // namespace orvf
