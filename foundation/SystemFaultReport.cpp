#include "foundation/SystemFaultReport.h"

#include <utility>

#include "foundation/HookSlot.h"

namespace orvf {

namespace {

// Never destroyed: a report may come from a thread still running at exit.
HookSlot<SystemFaultReport::Handler>& Slot() {
    static auto* slot = new HookSlot<SystemFaultReport::Handler>();
    return *slot;
}

}  // namespace

void SystemFaultReport::SetHandler(Handler handler) { Slot().Set(std::move(handler)); }

void SystemFaultReport::Report(SystemFault fault) {
    const auto handler = Slot().Get();
    if (handler) (*handler)(fault);
}

}  // namespace orvf
