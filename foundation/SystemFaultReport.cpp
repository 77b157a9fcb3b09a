#include "foundation/SystemFaultReport.h"

#include <memory>
#include <mutex>
#include <utility>

namespace orvf {

namespace {

std::mutex& HandlerMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

// Held by shared pointer so a report in flight keeps the handler it took
// while another thread replaces it.
std::shared_ptr<const SystemFaultReport::Handler>& Slot() {
    static auto* slot = new std::shared_ptr<const SystemFaultReport::Handler>();
    return *slot;
}

}  // namespace

void SystemFaultReport::SetHandler(Handler handler) {
    std::shared_ptr<const Handler> next;
    if (handler) next = std::make_shared<const Handler>(std::move(handler));
    std::lock_guard<std::mutex> lock(HandlerMutex());
    Slot() = std::move(next);
}

void SystemFaultReport::Report(SystemFault fault) {
    std::shared_ptr<const Handler> handler;
    {
        std::lock_guard<std::mutex> lock(HandlerMutex());
        handler = Slot();
    }
    if (handler) (*handler)(fault);
}

}  // namespace orvf
