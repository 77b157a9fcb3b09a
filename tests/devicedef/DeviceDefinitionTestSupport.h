#pragma once

// Helpers shared by the device definition tests: variables made from one
// VariableInfo element, and a device that records what it is handed.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devicedef/DeviceDefinitionNames.h"
#include "devicedef/DeviceOperationInterface.h"
#include "devicedef/VariableInfoCreator.h"
#include "devicedef/Variableinformation.h"
#include "foundation/XmlNode.h"

namespace orvf {
namespace testing_support {

// A variable from the attributes of one lggrdev:VariableInfo element, e.g.
// MakeVariable("Type=\"int16\" Address=\"2\"").
inline std::shared_ptr<Variableinformation> MakeVariable(const std::string& attributes) {
    const std::unique_ptr<XmlNode> node =
        XmlNode::ParseString("<lggrdev:VariableInfo xmlns:lggrdev=\"" + kDevNamespaceUri + "\" " + attributes + "/>");
    if (!node) return nullptr;
    return VariableInfoCreator::CreateVariableInfo(*node);
}

struct HandedValue {
    std::string branch_no;
    std::string measurement_id;
    std::int32_t scale_factor;
    double value;
    std::string unit;
};

// Records every value handed to it; can be told to ignore one address.
class RecordingDevice : public DeviceOperationInterface {
public:
    void SetMeasurementValue(const std::string& branch_no, const std::string& measurement_id, std::int32_t scale_factor,
                             double value, const std::string& unit) override {
        values.push_back({branch_no, measurement_id, scale_factor, value, unit});
    }
    bool IsIgnoredMeasurement(std::int32_t address) override { return address == ignored_address; }
    std::string GetDeviceId() override { return "0103"; }

    std::vector<HandedValue> values;
    std::int32_t ignored_address = -1;
};

}  // namespace testing_support
}  // namespace orvf
