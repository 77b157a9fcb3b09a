/*
 * Walks its copy of the controller list in order on the thread that runs the request, skipping
 * null entries, and calls OnResponse after the last Exec has returned, even for an empty list.
 */
#include "echonet/EchonetAccessRequest.h"

#include "echonet/EchonetAccessRequestCallback.h"
#include "echonet/EchonetDeviceController.h"

namespace orvf {

EchonetAccessRequest::EchonetAccessRequest(EchonetAccessRequestCallback* callback) : callback_(callback) {}

EchonetAccessRequest::~EchonetAccessRequest() = default;

void EchonetAccessRequest::SetDeviceControllers(const DeviceControllerList& list) { device_list_ = list; }

void EchonetAccessRequest::Execute() {
    for (const auto& controller : device_list_) {
        if (controller) controller->Exec();
    }
    if (callback_) callback_->OnResponse();
}

}  // namespace orvf
