/*
 * Supplies do-nothing defaults for a receiver of exchange outcomes; OnRequestResponse drops the id
 * and forwards to OnResponse, so simple receivers override just that.
 */
#include "rs485/RS485AccessRequestCallback.h"

namespace orvf {

RS485AccessRequestCallback::~RS485AccessRequestCallback() = default;

void RS485AccessRequestCallback::OnResponse(int, const std::uint8_t*) {}

void RS485AccessRequestCallback::OnBeforeSend(int) {}

void RS485AccessRequestCallback::OnRequestResponse(int /*request_id*/, int code, const std::uint8_t* response) {
    OnResponse(code, response);
}

}  // namespace orvf
