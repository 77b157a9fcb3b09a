#include "rs485/DiDoController.h"

#include "core/OrvalenLoggerStateManager.h"

namespace orvf {

DiDoController::DiDoController() = default;

DiDoController::~DiDoController() = default;

void DiDoController::StartTimer() { timer_running_ = true; }

void DiDoController::Stop() { timer_running_ = false; }

void DiDoController::DetectBackwardProc(std::int32_t state) {
    OrvalenLoggerStateManager::GetInstance()->DetectBackwardFlow(state);
}

}  // namespace orvf
