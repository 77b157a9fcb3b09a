#pragma once

#include <cstdint>
#include <string>

#include "devicedef/DeviceDefinitionState.h"

namespace orvf {

class DeviceOperation;

// What the definition code asks of the device it works for, and what it hands
// back: decoded values and output-limit results. The RS-485 device controller
// implements it; every operation has a harmless default.
//
// The definition a device reaches is shared with every device of its model
// and read-only; what the device's replies leave behind lives in the state
// each device carries here.
class DeviceOperationInterface {
public:
    virtual ~DeviceOperationInterface();

    // One decoded value: the physical value is value / 10^scale_factor.
    // branch_no is "00" for a single value, "01" upwards within a group.
    virtual void SetMeasurementValue(const std::string& branch_no, const std::string& measurement_id,
                                     std::int32_t scale_factor, double value, const std::string& unit);
    // The same value of the measured variable whose summary slot in its
    // definition's catalogue layout (MeasurementLayout) is `series`, so that
    // the device finds its records by position; the texts come along. By
    // default it goes on as SetMeasurementValue.
    virtual void SetSeriesValue(std::int32_t series, const std::string& branch_no, const std::string& measurement_id,
                                std::int32_t scale_factor, double value, const std::string& unit);
    // True keeps the value at that register address from the device.
    virtual bool IsIgnoredMeasurement(std::int32_t address);
    virtual std::int32_t GetServerRate();
    virtual float GetSelfConsumptionRate();
    virtual float GetRatedOutput();
    virtual float GetSolarBatteryPower();
    virtual void ChangeOutputRateToDevice(std::int32_t set_value, float rate);
    // The definition of the device's model (shared with the other devices of
    // the model), not owned by the caller; null without one.
    virtual DeviceOperation* GetDeviceOperation();
    // The device's own reply state; a device that stands in for another
    // hands on that one's.
    virtual DeviceDefinitionState* GetDefinitionState();
    virtual std::int32_t GetSlaveAddress();
    virtual std::int32_t GetUnitId();
    virtual std::int32_t GetChannelNumber();
    // Prefix of the device's log lines: "[" id "] ...".
    virtual std::string GetDeviceId();

private:
    DeviceDefinitionState definition_state_;
};

}  // namespace orvf
