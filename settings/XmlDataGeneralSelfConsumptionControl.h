#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvf {

class XmlNode;

// The `selfConsumptionControl` block of the general section: the parameters
// of the digital (purchase meter) and analog self-consumption control.
//
// A value outside its range is logged and kept, but its element name is left
// out of GetAcceptedElements(); readers trust a value only when its name is
// listed there (HasAcceptedElement).
class XmlDataGeneralSelfConsumptionControl {
public:
    // Mode values of the attribute `enabled`.
    static constexpr std::int32_t kModeOff = 0;
    static constexpr std::int32_t kModeDigital = 1;
    static constexpr std::int32_t kModeAnalog = 2;
    // Number of purchase meter slots once a purchase meter element was met.
    static constexpr std::size_t kPurchaseMeterSlots = 5;

    // Reads the element whatever its name; the general section calls it for
    // its `selfConsumptionControl` child.
    explicit XmlDataGeneralSelfConsumptionControl(const XmlNode& node);
    virtual ~XmlDataGeneralSelfConsumptionControl();

    // Empty for a null node or a node not named `selfConsumptionControl`.
    static std::unique_ptr<XmlDataGeneralSelfConsumptionControl> Parse(const XmlNode* node);

    // 0 off, 1 digital mode, 2 analog mode.
    std::int32_t GetEnabled() const { return enabled_; }
    // Empty until `purchaseMeter` or `purchaseMeterList` came; then five ids
    // (slots 1 to 5, unused slots empty).
    const std::vector<std::string>& GetPurchaseMeterIds() const { return purchase_meter_ids_; }
    double GetPurchaseMeterInterval() const { return purchase_meter_interval_; }
    const std::string& GetConsumptionMeter() const { return consumption_meter_; }
    std::int32_t GetThreshold() const { return threshold_; }
    std::int32_t GetParticularThreshold() const { return particular_threshold_; }
    bool IsUseParticularThreshold() const { return use_particular_threshold_; }
    std::int32_t GetHysteresis() const { return hysteresis_; }
    std::int32_t GetRaiseRate() const { return raise_rate_; }
    std::int32_t GetLoweringRate() const { return lowering_rate_; }
    std::int32_t GetPowerValueMax() const { return power_value_max_; }
    std::int32_t GetPowerValueMaxUnit() const { return power_value_max_unit_; }
    std::int32_t GetPowerValueMin() const { return power_value_min_; }
    std::int32_t GetPowerValueMinUnit() const { return power_value_min_unit_; }
    std::int32_t GetVt1() const { return vt1_; }
    std::int32_t GetVt2() const { return vt2_; }
    std::int32_t GetCt1() const { return ct1_; }
    std::int32_t GetCt2() const { return ct2_; }
    std::int32_t GetUprThreshold() const { return upr_threshold_; }
    double GetKp() const { return kp_; }
    double GetKd() const { return kd_; }
    std::int32_t GetBroadcast() const { return broadcast_; }
    double GetBroadcastInterval() const { return broadcast_interval_; }
    std::int32_t GetStep() const { return step_; }
    std::int32_t GetResponseUp() const { return response_up_; }
    std::int32_t GetResponseUpUnit() const { return response_up_unit_; }
    std::int32_t GetResponseDown() const { return response_down_; }
    std::int32_t GetResponseDownUnit() const { return response_down_unit_; }
    std::int32_t GetAnalogUpperLimit() const { return analog_upper_limit_; }
    std::int32_t GetAnalogLowerLimit() const { return analog_lower_limit_; }
    std::int32_t GetAnalogLimitOverTime() const { return analog_limit_over_time_; }
    std::int32_t GetUprControlBehavior() const { return upr_control_behavior_; }
    // Names of the elements read and accepted, in document order (a repeated
    // element is listed again).
    const std::vector<std::string>& GetAcceptedElements() const { return accepted_elements_; }
    bool HasAcceptedElement(const std::string& name) const;

private:
    void ReadPurchaseMeterList(const XmlNode& list);
    // The int32 fields with a plain range test; true when the name was one.
    bool ReadRangedInt(const std::string& name, const std::string& text);
    bool ReadRangedDouble(const std::string& name, const std::string& text);

    std::int32_t enabled_ = kModeOff;
    std::vector<std::string> purchase_meter_ids_;
    double purchase_meter_interval_ = 0.0;
    std::string consumption_meter_;
    std::int32_t threshold_ = 0;
    std::int32_t particular_threshold_ = 0;
    bool use_particular_threshold_ = false;
    std::int32_t hysteresis_ = 0;
    std::int32_t raise_rate_ = 0;
    std::int32_t lowering_rate_ = 0;
    std::int32_t power_value_max_ = 0;
    std::int32_t power_value_max_unit_ = 0;
    std::int32_t power_value_min_ = 0;
    std::int32_t power_value_min_unit_ = 0;
    std::int32_t vt1_ = 0;
    std::int32_t vt2_ = 0;
    std::int32_t ct1_ = 0;
    std::int32_t ct2_ = 0;
    std::int32_t upr_threshold_ = 0;
    double kp_ = 0.0;
    double kd_ = 0.0;
    std::int32_t broadcast_ = 0;
    double broadcast_interval_ = 0.0;
    std::int32_t step_ = 0;
    std::int32_t response_up_ = 0;
    std::int32_t response_up_unit_ = 0;
    std::int32_t response_down_ = 0;
    std::int32_t response_down_unit_ = 0;
    std::int32_t analog_upper_limit_ = 0;
    std::int32_t analog_lower_limit_ = 0;
    std::int32_t analog_limit_over_time_ = 0;
    std::int32_t upr_control_behavior_ = 0;
    std::vector<std::string> accepted_elements_;
};

}  // namespace orvf
