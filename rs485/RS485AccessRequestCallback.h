#pragma once

#include <cstdint>

namespace orvf {

// Receives the outcome of one exchange with the communication daemon
// (RS485AccessRequest). Both calls come from the worker thread of the channel
// that ran the exchange, except the "dropped" outcome, which comes from the
// thread that released a request never run.
class RS485AccessRequestCallback {
public:
    virtual ~RS485AccessRequestCallback();

    // `code` is one of RS485AccessRequest's codes; `response` is the
    // daemon's whole response (DeviceComProcessAccessData::kResponseSize
    // bytes) for code 0 and null otherwise. It lives only during the call:
    // what is needed later is copied.
    virtual void OnResponse(int code, const std::uint8_t* response);
    // Just before the exchange starts, with the request's id (only ids other
    // than 0).
    virtual void OnBeforeSend(int id);
    // The outcome as the request delivers it, with the request's id (0 for
    // none); passes it on to OnResponse unless a receiver wants the id.
    virtual void OnRequestResponse(int request_id, int code, const std::uint8_t* response);
};

}  // namespace orvf
