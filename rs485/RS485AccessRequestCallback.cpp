#include "rs485/RS485AccessRequestCallback.h"

namespace orvf {

RS485AccessRequestCallback::~RS485AccessRequestCallback() = default;

void RS485AccessRequestCallback::OnResponse(int, const std::uint8_t*) {}

void RS485AccessRequestCallback::OnBeforeSend(int) {}

}  // namespace orvf
