#include "devicedef/OutputControlQuery.h"

#include <utility>

#include "foundation/HookSlot.h"

namespace orvf {

namespace {

// Never destroyed: channel threads may still ask at exit.
HookSlot<OutputControlQuery::Handler>& Slot() {
    static auto* slot = new HookSlot<OutputControlQuery::Handler>();
    return *slot;
}

}  // namespace

void OutputControlQuery::SetHandler(Handler handler) { Slot().Set(std::move(handler)); }

bool OutputControlQuery::IsOutputControlEnabled() {
    const auto handler = Slot().Get();
    return handler && (*handler)();
}

}  // namespace orvf
