/*
 * Turns the daemon's raw reply into a shared byte holder, or a null one, and passes it to the
 * waiting thread through a promise. The caller takes the future and creates the access request,
 * and OnResponse later fulfils the promise on each of its paths, so a waiter is released on
 * failure too. Both the future and the result can be set up only once, so each exchange needs its
 * own object.
 */
#include "control/OutputControlSendCommandRequest.h"

#include <cstring>

#include "control/OutputControlAccessRequest.h"
#include "control/OutputControlMessage.h"
#include "foundation/ByteDataHolder.h"
#include "foundation/LoggerLog.h"

namespace orvf {

namespace {

const std::string kTag = "OCSndCmdRq";

}  // namespace

OutputControlSendCommandRequest::OutputControlSendCommandRequest(std::int32_t expected_type)
    : expected_type_(expected_type) {}

OutputControlSendCommandRequest::~OutputControlSendCommandRequest() = default;

OutputControlAccessRequest* OutputControlSendCommandRequest::CreateAccessRequest() {
    // The request is given this object's address, so this object must outlive the exchange.
    return new OutputControlAccessRequest(this);
}

std::future<OutputControlSendCommandRequest::Reply> OutputControlSendCommandRequest::GetFuture() {
    return promise_.get_future();
}

void OutputControlSendCommandRequest::OnResponse(int result, const void* data) {
    if (data == nullptr || result != 0) {
        LoggerLog::Debug(kTag, "communication error : " + std::to_string(result));
        promise_.set_value(nullptr);
        return;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The data must point to a buffer with at least kReceiveBufferSize readable bytes.
    const std::int32_t type = OutputControlMessage::ReadType(bytes, OutputControlMessage::kReceiveBufferSize);
    const std::size_t size = OutputControlMessage::ReplySize(type);
    if (size == 0) {
        LoggerLog::Debug(kTag, "Response type[" + std::to_string(type) + "] is Unknown");
        promise_.set_value(nullptr);
        return;
    }
    if (type != expected_type_) {
        LoggerLog::Warning(kTag, "Response type[" + std::to_string(type) + "] is not the type asked[" +
                                     std::to_string(expected_type_) + "]");
        promise_.set_value(nullptr);
        return;
    }
    auto holder = std::make_shared<ByteDataHolder>(static_cast<std::int32_t>(size));
    // Copies the record, so the waiter's bytes do not depend on the receive buffer.
    std::memcpy(holder->data, bytes, size);
    promise_.set_value(holder);
}

}  // namespace orvf
