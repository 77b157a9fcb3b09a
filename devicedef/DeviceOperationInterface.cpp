/*
 * Supplies the behaviour a device has until it overrides something: reported values and
 * output-rate changes are dropped, the rate and output getters return 100, and there is no
 * definition. Only the reply state is real storage.
 */
#include "devicedef/DeviceOperationInterface.h"

namespace orvf {

DeviceOperationInterface::~DeviceOperationInterface() = default;

void DeviceOperationInterface::SetMeasurementValue(const std::string&, const std::string&, std::int32_t, double,
                                                   const std::string&) {}

// The call is virtual, so a device that overrides only SetMeasurementValue still gets the values
// sent by slot, just without the slot number.
void DeviceOperationInterface::SetSeriesValue(std::int32_t, const std::string& branch_no,
                                              const std::string& measurement_id, std::int32_t scale_factor,
                                              double value, const std::string& unit) {
    SetMeasurementValue(branch_no, measurement_id, scale_factor, value, unit);
}

bool DeviceOperationInterface::IsIgnoredMeasurement(std::int32_t) { return false; }

std::int32_t DeviceOperationInterface::GetServerRate() { return 100; }

float DeviceOperationInterface::GetSelfConsumptionRate() { return 100.0f; }

float DeviceOperationInterface::GetRatedOutput() { return 100.0f; }

float DeviceOperationInterface::GetSolarBatteryPower() { return 100.0f; }

void DeviceOperationInterface::ChangeOutputRateToDevice(std::int32_t, float) {}

DeviceOperation* DeviceOperationInterface::GetDeviceOperation() { return nullptr; }

// Points into this object, so it is valid only as long as the device.
DeviceDefinitionState* DeviceOperationInterface::GetDefinitionState() { return &definition_state_; }

// CheckResponseData of DeviceProtocolASCII compares this with the address in a reply.
std::int32_t DeviceOperationInterface::GetSlaveAddress() { return -1; }

std::int32_t DeviceOperationInterface::GetUnitId() { return 0; }

std::int32_t DeviceOperationInterface::GetChannelNumber() { return 0; }

std::string DeviceOperationInterface::GetDeviceId() { return std::string(); }

}  // namespace orvf
