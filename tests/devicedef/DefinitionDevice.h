#pragma once

// A device for the tests of the request and reply rules: it carries a loaded
// definition, its addresses and rates, and records the values and output
// rates it is handed.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devicedef/DeviceDefinitionReader.h"
#include "devicedef/DeviceDefinitionState.h"
#include "devicedef/DeviceOperation.h"
#include "devicedef/DeviceOperationInterface.h"
#include "devicedef/Variables.h"
#include "devicedef/Variableinformation.h"
#include "foundation/ByteDataHolder.h"
#include "foundation/XmlNode.h"

namespace orvf {
namespace testing_support {

// The definition of a file under tests/data/devicedef, or null.
inline std::shared_ptr<DeviceOperation> LoadTestDefinition(const std::string& file_name) {
    const std::unique_ptr<XmlNode> tree =
        XmlNode::ParseFile(std::string(ORVF_SOURCE_DIR) + "/tests/data/devicedef/" + file_name);
    return tree ? DeviceDefinitionReader::ReadDevices("0101", *tree) : nullptr;
}

// The definition of a text, or null.
inline std::shared_ptr<DeviceOperation> ParseDefinition(const std::string& text) {
    const std::unique_ptr<XmlNode> tree = XmlNode::ParseString(text);
    return tree ? DeviceDefinitionReader::ReadDevices("0101", *tree) : nullptr;
}

struct DeliveredValue {
    std::string measurement_id;
    std::string branch_no;
    std::int32_t scale_factor;
    double value;
    std::string unit;
};

class DefinitionDevice : public DeviceOperationInterface {
public:
    explicit DefinitionDevice(std::shared_ptr<DeviceOperation> definition, std::int32_t slave = 1)
        : definition(std::move(definition)), slave(slave) {}

    void SetMeasurementValue(const std::string& branch_no, const std::string& measurement_id,
                             std::int32_t scale_factor, double value, const std::string& unit) override {
        values.push_back({measurement_id, branch_no, scale_factor, value, unit});
    }
    std::int32_t GetServerRate() override { return server_rate; }
    float GetSelfConsumptionRate() override { return self_consumption_rate; }
    float GetRatedOutput() override { return rated_output; }
    float GetSolarBatteryPower() override { return solar_battery_power; }
    void ChangeOutputRateToDevice(std::int32_t set_value, float rate) override {
        changes.push_back({set_value, rate});
    }
    DeviceOperation* GetDeviceOperation() override { return definition.get(); }
    std::int32_t GetSlaveAddress() override { return slave; }
    std::int32_t GetUnitId() override { return unit_id; }
    std::string GetDeviceId() override { return "0101"; }

    std::shared_ptr<DeviceOperation> definition;
    std::int32_t slave;
    std::int32_t unit_id = 1;
    std::int32_t server_rate = 100;
    float self_consumption_rate = 100.0F;
    float rated_output = 100.0F;
    float solar_battery_power = 100.0F;
    std::vector<DeliveredValue> values;
    std::vector<std::pair<std::int32_t, float>> changes;
};

// A variable's received text as the device sees it (its own reply state).
inline std::string ReceivedTextOf(DeviceOperationInterface& device, const std::string& name) {
    const DeviceDefinitionState::Scope scope(&device);
    const auto variable = device.GetDeviceOperation()->GetVariables()->GetVariable(name);
    return variable ? variable->GetReceivedText() : std::string("<no variable>");
}

// The frame bytes of a request buffer (without its length field), or the
// buffer's whole content when asked.
inline std::vector<unsigned char> FrameOf(const std::shared_ptr<ByteDataHolder>& buffer) {
    if (!buffer || buffer->length < 2) return {};
    const std::int32_t length = buffer->data[0] | (buffer->data[1] << 8);
    return std::vector<unsigned char>(buffer->data + 2, buffer->data + 2 + length);
}

inline std::vector<unsigned char> Bytes(std::initializer_list<int> bytes) {
    std::vector<unsigned char> out;
    for (const int b : bytes) out.push_back(static_cast<unsigned char>(b));
    return out;
}

}  // namespace testing_support
}  // namespace orvf
