#include "rs485/RS485SendCommandRequest.h"

#include <cstring>
#include <utility>

#include "foundation/ByteDataHolder.h"
#include "rs485/DeviceComProcessAccessData.h"
#include "rs485/RS485AccessRequest.h"

namespace orvf {

RS485SendCommandRequest::RS485SendCommandRequest(int address)
    : address_(address), promise_(std::make_unique<std::promise<std::shared_ptr<ByteDataHolder>>>()) {}

RS485SendCommandRequest::~RS485SendCommandRequest() { Deliver(nullptr); }

std::future<std::shared_ptr<ByteDataHolder>> RS485SendCommandRequest::GetFuture() {
    std::lock_guard<std::mutex> lock(mutex_);
    return promise_->get_future();
}

RS485AccessRequest* RS485SendCommandRequest::CreateAccessRequest() { return new RS485AccessRequest(this); }

void RS485SendCommandRequest::OnResponse(int code, const std::uint8_t* response) {
    using Access = DeviceComProcessAccessData;
    if (code != RS485AccessRequest::kCodeSuccess || response == nullptr ||
        Access::ReadInt32(response + Access::kResponseStatusOffset) != Access::kResponseStatusSuccess ||
        !Access::IsValidAddress(address_)) {
        Deliver(nullptr);
        return;
    }
    auto slot = std::make_shared<ByteDataHolder>(static_cast<std::int32_t>(Access::kResultSlotSize));
    std::memcpy(slot->data, Access::GetResultSlot(response, address_), Access::kResultSlotSize);
    Deliver(std::move(slot));
}

void RS485SendCommandRequest::Deliver(std::shared_ptr<ByteDataHolder> slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (delivered_) return;
    delivered_ = true;
    promise_->set_value(std::move(slot));
}

}  // namespace orvf
