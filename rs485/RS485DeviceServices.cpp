/*
 * Supplies the default answers of the device services and the process-wide slot through which an
 * implementation is found. Register stores a factory in that slot; GetRegistered calls it and
 * falls back to a plain RS485DeviceServices when it yields nothing, so callers need no null check.
 */
#include "rs485/RS485DeviceServices.h"

#include <functional>
#include <utility>

#include "foundation/HookSlot.h"

namespace orvf {

namespace {

using Factory = std::function<std::shared_ptr<RS485DeviceServices>()>;

// Built at first use, so a Register call from another file's static initialiser already finds the
// slot constructed.
HookSlot<Factory>& Slot() {
    // Never destroyed: channel threads may still ask while the process exits.
    static auto* slot = new HookSlot<Factory>();
    return *slot;
}

}  // namespace

RS485DeviceValueRecord::~RS485DeviceValueRecord() = default;

void RS485DeviceValueRecord::AddSeriesValue(const std::shared_ptr<TimeStamp>& time, std::int32_t /*series*/,
                                            const std::string& branch_no, const std::string& measurement_id,
                                            double value, std::int32_t scale_factor, const std::string& unit,
                                            const std::shared_ptr<MeasurementDevice>& catalogue_device,
                                            std::int32_t device_number) {
    // The series position is dropped here, so a record that overrides only AddValue still receives
    // the value.
    AddValue(time, branch_no, measurement_id, value, scale_factor, unit, catalogue_device, device_number);
}

RS485DeviceServices::~RS485DeviceServices() = default;

std::shared_ptr<RS485DeviceValueRecord> RS485DeviceServices::AttachDevice(std::int32_t /*channel_number*/,
                                                                          const std::string& /*device_key*/,
                                                                          const std::shared_ptr<MeasurementDevice>&) {
    return nullptr;
}

bool RS485DeviceServices::IsSummaryRunning() { return false; }

std::vector<StatusLogData> RS485DeviceServices::GetUnrecoveredErrors() { return {}; }

std::int32_t RS485DeviceServices::GetBackwardFlowState() { return 0; }

bool RS485DeviceServices::IsRestartAfterStop(std::int32_t /*backward_flow_state*/) { return false; }

// The one yes/no default that is true: false would forbid writing rates wherever no implementation
// is registered.
bool RS485DeviceServices::IsOutputControlAllowed(std::int32_t /*backward_flow_state*/) { return true; }

void RS485DeviceServices::ReleaseBackwardFlow() {}

bool RS485DeviceServices::IsFirstLogging() { return false; }

void RS485DeviceServices::RegisterChannelSummary(
    std::int32_t /*channel_number*/, const std::vector<std::shared_ptr<RS485DeviceValueRecord>>& /*records*/) {}

void RS485DeviceServices::WriteInterfaceLog() {}

std::shared_ptr<RS485DeviceServices> RS485DeviceServices::GetRegistered() {
    const auto factory = Slot().Get();
    if (factory) {
        auto services = (*factory)();
        if (services) return services;
    }
    // A new object per call is enough, as the base class has no data members and two fallbacks
    // answer alike.
    return std::make_shared<RS485DeviceServices>();
}

void RS485DeviceServices::Register(std::shared_ptr<RS485DeviceServices> services) {
    if (!services) {
        Slot().Set(Factory());
        return;
    }
    // The captured pointer shares ownership, so the services live at least as long as the slot
    // holds this factory, and repeated calls return the same object.
    Slot().Set([services] { return services; });
}

}  // namespace orvf
