/*
 * Keeps the one registered implementation in a process-wide slot, and supplies the answers of
 * device operations that an implementation does not override. Register replaces the slot's content
 * and Get hands out shared ownership of it, so the command code needs no link to the logger core.
 */
#include "command/LoggerLifecycleControl.h"

#include <utility>

#include "foundation/ByteDataHolder.h"
#include "foundation/HookSlot.h"
#include "rs485/RS485DeviceConnectionResult.h"
#include "rs485/RS485DeviceScanInfo.h"
#include "rs485/RS485DeviceSerialResult.h"

namespace orvf {

namespace {

// Never destroyed: a command thread may still ask while the process exits.
HookSlot<std::shared_ptr<LoggerLifecycleControl>>& Slot() {
    static auto* slot = new HookSlot<std::shared_ptr<LoggerLifecycleControl>>();
    return *slot;
}

}  // namespace

LoggerLifecycleControl::~LoggerLifecycleControl() = default;

std::shared_ptr<ByteDataHolder> LoggerLifecycleControl::SendDeviceCommand(std::int32_t, std::int32_t,
                                                                          const std::vector<std::uint8_t>&) {
    return nullptr;
}

std::vector<LoggerLifecycleControl::DeviceCommunication> LoggerLifecycleControl::GetDeviceCommunications() {
    return {};
}

// Leaves the caller's results as they came.
void LoggerLifecycleControl::ConfirmDeviceCommunication(ConnectionResults&) {}

std::shared_ptr<RS485DeviceScanInfo> LoggerLifecycleControl::GetDeviceConnectionInfo(const DeviceParameters&) {
    return nullptr;
}

std::shared_ptr<RS485DeviceSerialResult> LoggerLifecycleControl::GetSrlFromDev(const DeviceParameters&) {
    return nullptr;
}

// The int defaults return 0 because 1 is the answer that means success; a caller thus takes an
// operation that is not overridden as not done.
int LoggerLifecycleControl::RestartPcs(std::int32_t, std::int32_t) { return 0; }

int LoggerLifecycleControl::ControlPcsCollectively(const std::string&) { return 0; }

int LoggerLifecycleControl::StartOutputControlLogging() { return 0; }

std::string LoggerLifecycleControl::ReadFromEchonetDevice(const DeviceParameters&) { return std::string(); }

int LoggerLifecycleControl::WriteToEchonetDevice(const DeviceParameters&) { return 0; }

int LoggerLifecycleControl::SendDeviceSettingCommand(std::int32_t, std::int32_t, const DataBlocks&,
                                                     const std::vector<std::int32_t>&) {
    return 0;
}

void LoggerLifecycleControl::Register(std::shared_ptr<LoggerLifecycleControl> control) {
    Slot().Set(std::move(control));
}

std::shared_ptr<LoggerLifecycleControl> LoggerLifecycleControl::Get() {
    // An unset slot gives null instead of being dereferenced. The copied pointer keeps the
    // implementation alive through the caller's use, even when Register replaces it meanwhile.
    const auto held = Slot().Get();
    return held ? *held : nullptr;
}

}  // namespace orvf
