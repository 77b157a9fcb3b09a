#include "rs485/RS485SendCommandRequest.h"

#include <cstring>
#include <utility>

#include "foundation/ByteDataHolder.h"
#include "rs485/DeviceComProcessAccessData.h"
#include "rs485/RS485AccessRequest.h"
#include "rs485/RS485ChannelController.h"
#include "rs485/RS485DeviceController.h"

namespace orvf {

RS485SendCommandRequest::RS485SendCommandRequest(int address)
    : address_(address), promise_(std::make_unique<std::promise<std::shared_ptr<ByteDataHolder>>>()) {}

RS485SendCommandRequest::~RS485SendCommandRequest() { Deliver(nullptr); }

std::future<std::shared_ptr<ByteDataHolder>> RS485SendCommandRequest::GetFuture() {
    std::lock_guard<std::mutex> lock(mutex_);
    return promise_->get_future();
}

RS485AccessRequest* RS485SendCommandRequest::CreateAccessRequest() { return new RS485AccessRequest(this); }

namespace {

// Owns a raw command's callback until the command's request has completed:
// every posted request calls back exactly once (a refused or dropped one
// with its dropped code), and that call lets the relay go.
class CommandRelay : public RS485AccessRequestCallback {
public:
    explicit CommandRelay(int address) : command_(address) {}

    RS485SendCommandRequest& Command() { return command_; }

    void OnResponse(int code, const std::uint8_t* response) override {
        const std::unique_ptr<CommandRelay> self(this);
        command_.OnResponse(code, response);
    }

private:
    RS485SendCommandRequest command_;
};

}  // namespace

std::shared_ptr<ByteDataHolder> RS485SendCommandRequest::SendToDevice(RS485ChannelController& controller,
                                                                     int address, const std::uint8_t* command,
                                                                     int length, int baud_rate_code) {
    const auto pending = PostToDevice(controller, address, command, length, baud_rate_code);
    return pending.valid() ? pending.get() : nullptr;
}

std::shared_future<std::shared_ptr<ByteDataHolder>> RS485SendCommandRequest::PostToDevice(
    RS485ChannelController& controller, int address, const std::uint8_t* command, int length, int baud_rate_code) {
    using Access = DeviceComProcessAccessData;
    std::shared_ptr<RS485DeviceController> device;
    for (const auto& candidate : controller.GetDeviceControllers()) {
        if (candidate && candidate->GetAddress() == address) {
            device = candidate;
            break;
        }
    }
    if (!device || command == nullptr) return {};
    // The running cycle keeps its own buffer; this copy is the command's.
    const std::shared_ptr<Access> copy = controller.CopyRequestBuffer();
    if (!copy) return {};
    if (baud_rate_code != kNoBaudRate && copy->GetChannelType() == Access::kChannelTypeSerial) {
        Access::WriteInt32(copy->GetBuffer() + Access::kSerialChannelNumberOffset, controller.GetChannelNumber());
        copy->GetBuffer()[Access::kSerialBaudRateOffset] = static_cast<std::uint8_t>(baud_rate_code);
    }
    // The device's own entry: a broadcast channel's buffer holds only the
    // entry of the device it sent to last.
    if (copy->GetChannelType() == Access::kChannelTypeSerial) {
        if (std::uint8_t* entry = copy->GetPortEntry(address)) device->PutPortParams(entry);
    } else if (std::uint8_t* entry = copy->GetLanEntry(address)) {
        device->PutLanParams(entry);
    }
    if (!copy->SetCommand(address, command, length)) return {};
    auto relay = std::make_unique<CommandRelay>(address);
    std::shared_future<std::shared_ptr<ByteDataHolder>> pending = relay->Command().GetFuture().share();
    // From here the request's one call back owns the relay.
    RS485AccessRequest* request = new RS485AccessRequest(relay.release());
    request->SetBuffer(copy->GetBuffer(), copy->GetSize());
    // A refused request is released at once and delivers the empty result.
    controller.PostRequest(request);
    return pending;
}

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
