/*
 * Keeps one process-wide registration of the core's services and supplies the fallback answers,
 * which are the base class's own methods. Callers ask for the registered object at each use, so a
 * later registration takes effect at their next call.
 */
#include "upload/UploadCoreServices.h"

#include <utility>

#include "foundation/HookSlot.h"
#include "foundation/Request.h"

namespace orvf {

namespace {

HookSlot<std::shared_ptr<UploadCoreServices>>& Slot() {
    // Never destroyed: upload threads may still ask while the process exits.
    static auto* slot = new HookSlot<std::shared_ptr<UploadCoreServices>>();
    return *slot;
}

}  // namespace

UploadCoreServices::~UploadCoreServices() = default;

void UploadCoreServices::PushRequest(Request* request) {
    // The caller's reference is given up here, so the caller must not touch the request
    // afterwards.
    if (request != nullptr) request->release();
}

bool UploadCoreServices::IsStopRequested() { return false; }

void UploadCoreServices::WriteErrorRateLog(const std::shared_ptr<TimeStamp>& /*time*/) {}

bool UploadCoreServices::IsOutputControlHistoryUploaded() { return false; }

std::shared_ptr<UploadCoreServices> UploadCoreServices::GetRegistered() {
    const auto registered = Slot().Get();
    // A slot never set and one set to an empty pointer both lead to the fallback.
    if (registered && *registered) return *registered;
    return std::make_shared<UploadCoreServices>();
}

void UploadCoreServices::Register(std::shared_ptr<UploadCoreServices> services) {
    Slot().Set(std::move(services));
}

}  // namespace orvf
