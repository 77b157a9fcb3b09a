#include "command/LoggerLifecycleControl.h"

#include <utility>

#include "foundation/HookSlot.h"

namespace orvf {

namespace {

// Never destroyed: a command thread may still ask while the process exits.
HookSlot<std::shared_ptr<LoggerLifecycleControl>>& Slot() {
    static auto* slot = new HookSlot<std::shared_ptr<LoggerLifecycleControl>>();
    return *slot;
}

}  // namespace

LoggerLifecycleControl::~LoggerLifecycleControl() = default;

void LoggerLifecycleControl::Register(std::shared_ptr<LoggerLifecycleControl> control) {
    Slot().Set(std::move(control));
}

std::shared_ptr<LoggerLifecycleControl> LoggerLifecycleControl::Get() {
    const auto held = Slot().Get();
    return held ? *held : nullptr;
}

}  // namespace orvf
