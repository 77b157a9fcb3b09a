/*
 * Carries the outcome of one device's connection check; the values are fixed at construction and
 * can be read without further checks.
 */
#include "rs485/RS485DeviceConnectionResult.h"

namespace orvf {

RS485DeviceConnectionResult::RS485DeviceConnectionResult(std::int32_t channel_number, std::int32_t address,
                                                         bool connected)
    : channel_number_(channel_number), address_(address), connected_(connected) {}

RS485DeviceConnectionResult::~RS485DeviceConnectionResult() = default;

}  // namespace orvf
