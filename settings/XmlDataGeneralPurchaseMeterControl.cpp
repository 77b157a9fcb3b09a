/*
 * Reads an XML element into decimal settings that are checked against a table of inclusive limits.
 * Parse vets the element's name and runs the constructor, which takes the attribute first and then
 * matches each child against the table. A number is stored whether or not it passes;
 * accepted_elements_ collects the names that passed, and HasAcceptedElement searches that list.
 */
#include "settings/XmlDataGeneralPurchaseMeterControl.h"

#include <algorithm>

#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"

namespace orvf {

namespace {

const std::string kTag = "XmlDatGen";
constexpr std::int32_t kDecimal = 10;

// The null error argument means a failed conversion is not reported here, so callers judge only
// the number that comes back.
std::int32_t ToDecimal(const std::string& text) {
    return StringUtil::ToIntWithBase(text, nullptr, kDecimal);
}

}  // namespace

XmlDataGeneralPurchaseMeterControl::XmlDataGeneralPurchaseMeterControl(const XmlNode& node) {
    using Self = XmlDataGeneralPurchaseMeterControl;
    // A row ties an element name to its limits, its warning and the field it fills, so a further
    // ranged setting needs just a member and a row.
    struct Rule {
        const std::string& element;
        const char* message;
        std::int32_t min;
        std::int32_t max;
        std::int32_t Self::*member;
    };
    static const Rule kRules[] = {
        {kXmlPurchaseMeterControlApplicableCircuit, "applicable_circuit_ value is out of range.", 0, 2,
         &Self::applicable_circuit_},
        {kXmlPurchaseMeterControlCtType, "ct_type_ value is out of range.", 0, 5, &Self::ct_type_},
        {kXmlPurchaseMeterControlRatedPrimaryCurrent, "rated_primary_current_ value is out of range.", 5, 9999,
         &Self::rated_primary_current_},
        {kXmlPurchaseMeterControlPrimaryVoltage, "primary_voltage_ value is out of range.", 0, 7,
         &Self::primary_voltage_},
        {kXmlPurchaseMeterControlSecondaryVoltage, "secondary_voltage_ value is out of range.", 0, 1,
         &Self::secondary_voltage_},
        {kXmlPurchaseMeterControlAlarmLowerLimit, "alarm_lower_limit_ value is out of range.", 0, 1500,
         &Self::alarm_lower_limit_},
    };

    // Only 1 switches it on; another number, such as 2, leaves the default 0.
    if (ToDecimal(node.GetAttribute(kXmlPurchaseMeterControlEnabled)) == 1) enabled_ = 1;

    for (const auto& child : *node.children_) {
        if (!child) continue;
        for (const Rule& rule : kRules) {
            if (child->name_ != rule.element) continue;
            const std::int32_t value = ToDecimal(child->value_);
            // Stored ahead of the range test: a rated primary current of 3 reaches the field and
            // draws the warning but stays unlisted, while 5 and 9999 are both listed.
            this->*rule.member = value;
            if (value >= rule.min && value <= rule.max) {
                accepted_elements_.push_back(child->name_);
            } else {
                LoggerLog::Warning(kTag, rule.message);
            }
            break;
        }
    }
}

XmlDataGeneralPurchaseMeterControl::~XmlDataGeneralPurchaseMeterControl() = default;

std::unique_ptr<XmlDataGeneralPurchaseMeterControl> XmlDataGeneralPurchaseMeterControl::Parse(const XmlNode* node) {
    if (node == nullptr || node->name_ != kXmlGeneralPurchaseMeterControl) return nullptr;
    return std::unique_ptr<XmlDataGeneralPurchaseMeterControl>(new XmlDataGeneralPurchaseMeterControl(*node));
}

bool XmlDataGeneralPurchaseMeterControl::HasAcceptedElement(const std::string& name) const {
    return std::find(accepted_elements_.begin(), accepted_elements_.end(), name) != accepted_elements_.end();
}

}  // namespace orvf
