#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvf {

class XmlNode;

// The `purchaseMeterControl` block of the general section: the settings of
// the purchase meter (circuit, CT type, rated current, voltages, alarm limit).
// Numbers are decimal here: a leading 0 does not mean octal.
//
// A value outside its range is logged and kept, but its element name is left
// out of GetAcceptedElements().
class XmlDataGeneralPurchaseMeterControl {
public:
    // Reads the element whatever its name; the general section calls it for
    // its `purchaseMeterControl` child.
    explicit XmlDataGeneralPurchaseMeterControl(const XmlNode& node);
    virtual ~XmlDataGeneralPurchaseMeterControl();

    // Empty for a null node or a node not named `purchaseMeterControl`.
    static std::unique_ptr<XmlDataGeneralPurchaseMeterControl> Parse(const XmlNode* node);

    // 1 when the attribute `enabled` is 1, otherwise 0.
    std::int32_t GetEnabled() const { return enabled_; }
    std::int32_t GetApplicableCircuit() const { return applicable_circuit_; }
    std::int32_t GetCtType() const { return ct_type_; }
    std::int32_t GetRatedPrimaryCurrent() const { return rated_primary_current_; }
    std::int32_t GetPrimaryVoltage() const { return primary_voltage_; }
    std::int32_t GetSecondaryVoltage() const { return secondary_voltage_; }
    std::int32_t GetAlarmLowerLimit() const { return alarm_lower_limit_; }
    const std::vector<std::string>& GetAcceptedElements() const { return accepted_elements_; }
    bool HasAcceptedElement(const std::string& name) const;

private:
    std::int32_t enabled_ = 0;
    std::int32_t applicable_circuit_ = 0;
    std::int32_t ct_type_ = 0;
    std::int32_t rated_primary_current_ = 0;
    std::int32_t primary_voltage_ = 0;
    std::int32_t secondary_voltage_ = 0;
    std::int32_t alarm_lower_limit_ = 0;
    std::vector<std::string> accepted_elements_;
};

}  // namespace orvf
