/*
 * Empty defaults let a receiver that ignores the outcome leave OnResponse without an override.
 */
#include "control/OutputControlAccessRequestCallback.h"

namespace orvf {

OutputControlAccessRequestCallback::~OutputControlAccessRequestCallback() = default;

void OutputControlAccessRequestCallback::OnResponse(int /*result*/, const void* /*data*/) {}

}  // namespace orvf
