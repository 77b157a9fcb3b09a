/*
 * Pairs the serial text a device gave, cleaned once at construction, with the read's result code.
 */
#include "rs485/RS485DeviceSerialResult.h"

#include "foundation/TextCleaner.h"

namespace orvf {

RS485DeviceSerialResult::RS485DeviceSerialResult(const std::string& serial, std::int32_t result_code)
    : serial_(TextCleaner::Clean(serial)), result_code_(result_code) {}

RS485DeviceSerialResult::~RS485DeviceSerialResult() = default;

}  // namespace orvf
