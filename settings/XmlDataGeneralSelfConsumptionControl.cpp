/*
 * Turns an XML element into control parameters and keeps a list of the element names whose values
 * were accepted. The constructor reads the mode attribute, then sends each child down a chain: the
 * meter elements and the threshold switch are handled in place, other names go to the integer
 * table and, if unknown there, to the double table. These steps share accepted_elements_, which
 * HasAcceptedElement searches. The tables store a number before testing it, so a field alone does
 * not show whether its value passed.
 */
#include "settings/XmlDataGeneralSelfConsumptionControl.h"

#include <algorithm>
#include <cstdio>

#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"

namespace orvf {

namespace {

const std::string kTag = "XmlDatGen";
const std::string kOutOfRange = " value is out of range.";

// How a refused value is appended to its message.
enum class Suffix { kSigned, kUnsigned, kText };

using Self = XmlDataGeneralSelfConsumptionControl;

// One row of the integer table: which element it serves, the inclusive limits, and how its text is
// judged and reported.
struct IntRule {
    const std::string& element;
    // First part of the warning, followed by kOutOfRange and the refused value.
    const char* message_name;
    std::int32_t min;
    std::int32_t max;
    Suffix suffix;
    // The whole text must be a number (no empty text, no trailing characters).
    bool strict;
    // An empty text leaves the field alone: no store, no message.
    bool skip_empty;
};

// The double counterpart of IntRule. It has no strict or skip_empty switch, so the converted
// number alone decides.
struct DoubleRule {
    const std::string& element;
    const char* message_name;
    // 0 is accepted besides [min, max].
    bool zero_allowed;
    double min;
    double max;
};

std::string FormatSigned(std::int32_t value) {
    return std::to_string(value);
}

// The cast wraps a negative number modulo 2^32, so a hysteresis of -1 is logged as 4294967295.
std::string FormatUnsigned(std::int32_t value) {
    return std::to_string(static_cast<std::uint32_t>(value));
}

// %f gives six decimals, so 0.3 becomes 0.300000. The largest double needs over 300 digits in this
// form, which still fits the buffer.
std::string FormatDouble(double value) {
    char buffer[512];
    std::snprintf(buffer, sizeof(buffer), "%f", value);
    return buffer;
}

}  // namespace

XmlDataGeneralSelfConsumptionControl::XmlDataGeneralSelfConsumptionControl(const XmlNode& node) {
    LoggerLog::Info(kTag, "selfconsumptioncontrol systemsetting.xml load start");

    const std::string enabled_text = node.GetAttribute(kXmlSelfConsumptionEnabled);
    const std::int32_t mode = StringUtil::ToInt(enabled_text);
    // The raw text and the number made from it are logged side by side, so a text that converted
    // oddly can be recognised.
    LoggerLog::Verbose(kTag, "enabled:" + enabled_text + ":[" + std::to_string(mode) + "]");
    // Any other number leaves enabled_ at kModeOff; a 3 is dropped without a warning.
    if (mode == kModeDigital || mode == kModeAnalog) enabled_ = mode;

    // Children are taken in document order, so a repeated element overwrites the value stored
    // before.
    for (const auto& child : *node.children_) {
        if (!child) continue;
        const std::string& name = child->name_;
        const std::string& text = child->value_;
        LoggerLog::Verbose(kTag, name + ":" + text);

        if (name == kXmlSelfConsumptionPurchaseMeter) {
            // Assigning all the slots drops ids read earlier, so of a single meter element and a
            // meter list the later one decides the contents. The single meter goes into the first
            // slot.
            purchase_meter_ids_.assign(kPurchaseMeterSlots, std::string());
            purchase_meter_ids_[0] = text;
            accepted_elements_.push_back(kXmlSelfConsumptionPurchaseMeter);
        } else if (name == kXmlSelfConsumptionPurchaseMeterList) {
            ReadPurchaseMeterList(*child);
        } else if (name == kXmlSelfConsumptionConsumptionMeter) {
            consumption_meter_ = text;
            accepted_elements_.push_back(name);
        } else if (name == kXmlSelfConsumptionUseParticularThreshold) {
            const std::int32_t value = StringUtil::ToInt(text);
            // Unlike the table-driven fields, a refused value is not stored here: a 2 is logged
            // and the flag keeps what it had.
            if (value == 0 || value == 1) {
                use_particular_threshold_ = value == 1;
                accepted_elements_.push_back(name);
            } else {
                LoggerLog::Warning(kTag, "use_particular_threshold_" + kOutOfRange + FormatSigned(value));
            }
        } else if (!ReadRangedInt(name, text)) {
            // Reached only when the integer table does not know the name. The result is ignored,
            // so an element unknown to both tables leaves no trace but the verbose line above.
            ReadRangedDouble(name, text);
        }
    }

    LoggerLog::Info(kTag, "selfconsumptioncontrol systemsetting.xml load end");
}

XmlDataGeneralSelfConsumptionControl::~XmlDataGeneralSelfConsumptionControl() = default;

std::unique_ptr<XmlDataGeneralSelfConsumptionControl> XmlDataGeneralSelfConsumptionControl::Parse(
    const XmlNode* node) {
    // The name is read only after the null test. The caller owns the returned object.
    if (node == nullptr || node->name_ != kXmlGeneralSelfConsumptionControl) return nullptr;
    return std::unique_ptr<XmlDataGeneralSelfConsumptionControl>(new XmlDataGeneralSelfConsumptionControl(*node));
}

// A linear search by exact name; an element listed twice makes no difference to the answer.
bool XmlDataGeneralSelfConsumptionControl::HasAcceptedElement(const std::string& name) const {
    return std::find(accepted_elements_.begin(), accepted_elements_.end(), name) != accepted_elements_.end();
}

// Fills the slots by the number each entry carries, not by its position in the list. Entries may
// therefore come in any order and leave gaps, and of two entries with the same number the later
// one stays.
void XmlDataGeneralSelfConsumptionControl::ReadPurchaseMeterList(const XmlNode& list) {
    purchase_meter_ids_.assign(kPurchaseMeterSlots, std::string());
    for (const auto& entry : *list.children_) {
        if (!entry || entry->name_ != kXmlSelfConsumptionPurchaseMeter) continue;
        std::int32_t error = 0;
        const std::int32_t no = StringUtil::ToInt(entry->GetAttribute(kXmlSelfConsumptionNo), &error);
        // Slot numbers count from 1 and the vector from 0: number 3 goes to index 2 and number 5
        // to index 4, while 0 and 6 are skipped. This test is what keeps the index below inside
        // the vector.
        if (error != 0 || no < 1 || no > static_cast<std::int32_t>(kPurchaseMeterSlots)) continue;
        purchase_meter_ids_[static_cast<std::size_t>(no - 1)] = entry->value_;
        LoggerLog::Verbose(kTag, entry->name_ + " no=" + std::to_string(no) + ":" + entry->value_);
        // The control needs at least the first meter.
        if (no == 1) accepted_elements_.push_back(kXmlSelfConsumptionPurchaseMeter);
    }
}

// Returns true once the name is found, even if the value is refused or an empty text is skipped;
// otherwise the caller would try the double table as well.
bool XmlDataGeneralSelfConsumptionControl::ReadRangedInt(const std::string& name, const std::string& text) {
    struct Entry {
        IntRule rule;
        std::int32_t Self::*member;
    };
    // The rows marked strict log the text itself: something like 50abc can be refused although the
    // number read from it lies within the limits, and that number would not explain the warning.
    // The vt and ct rows are the ones that skip an empty text.
    static const Entry kEntries[] = {
        {{kXmlSelfConsumptionThreshold, "threshold_", -100, 100, Suffix::kText, true, false}, &Self::threshold_},
        {{kXmlSelfConsumptionParticularThreshold, "particular_threshold_", -100, 100, Suffix::kSigned, false, false},
         &Self::particular_threshold_},
        {{kXmlSelfConsumptionHysteresis, "hysteresis_", 0, 99, Suffix::kUnsigned, false, false}, &Self::hysteresis_},
        {{kXmlSelfConsumptionRaiseRate, "raise_rate_", 1, 100, Suffix::kUnsigned, false, false}, &Self::raise_rate_},
        {{kXmlSelfConsumptionLoweringRate, "lowering_rate_", 1, 100, Suffix::kUnsigned, false, false},
         &Self::lowering_rate_},
        {{kXmlSelfConsumptionPowerValueMax, "power_value_max_", -999999, 999999, Suffix::kSigned, false, false},
         &Self::power_value_max_},
        {{kXmlSelfConsumptionPowerValueMaxUnit, "power_value_max_unit_", 0, 1, Suffix::kSigned, false, false},
         &Self::power_value_max_unit_},
        {{kXmlSelfConsumptionPowerValueMin, "power_value_min_", -999999, 999999, Suffix::kSigned, false, false},
         &Self::power_value_min_},
        {{kXmlSelfConsumptionPowerValueMinUnit, "power_value_min_unit_", 0, 1, Suffix::kSigned, false, false},
         &Self::power_value_min_unit_},
        {{kXmlSelfConsumptionVt1, "vt1_", 110, 66000, Suffix::kSigned, false, true}, &Self::vt1_},
        {{kXmlSelfConsumptionVt2, "vt2_", 110, 440, Suffix::kSigned, false, true}, &Self::vt2_},
        {{kXmlSelfConsumptionCt1, "ct1_", 1, 10000, Suffix::kSigned, false, true}, &Self::ct1_},
        {{kXmlSelfConsumptionCt2, "ct2_", 1, 10000, Suffix::kSigned, false, true}, &Self::ct2_},
        {{kXmlSelfConsumptionUprThreshold, "upr_threshold_", -100, 100, Suffix::kText, true, false},
         &Self::upr_threshold_},
        {{kXmlSelfConsumptionBroadcast, "broadcast_", 0, 1, Suffix::kSigned, false, false}, &Self::broadcast_},
        {{kXmlSelfConsumptionStep, "step_", 0, 100, Suffix::kSigned, false, false}, &Self::step_},
        {{kXmlSelfConsumptionResponseUp, "response_up_", 0, 10000, Suffix::kText, true, false}, &Self::response_up_},
        {{kXmlSelfConsumptionResponseUpUnit, "response_up_unit_", 0, 1, Suffix::kText, true, false},
         &Self::response_up_unit_},
        {{kXmlSelfConsumptionResponseDown, "response_down_", 0, 10000, Suffix::kText, true, false},
         &Self::response_down_},
        {{kXmlSelfConsumptionResponseDownUnit, "response_down_unit_", 0, 1, Suffix::kText, true, false},
         &Self::response_down_unit_},
        {{kXmlSelfConsumptionAnalogUpperLimit, "analog_upper_limit_", 0, 4095, Suffix::kSigned, false, false},
         &Self::analog_upper_limit_},
        {{kXmlSelfConsumptionAnalogLowerLimit, "analog_lower_limit_", 0, 4095, Suffix::kSigned, false, false},
         &Self::analog_lower_limit_},
        {{kXmlSelfConsumptionAnalogLimitOverTime, "analog_limit_over_time_", 0, 255, Suffix::kSigned, false, false},
         &Self::analog_limit_over_time_},
        {{kXmlSelfConsumptionUprControlBehavior, "upr_control_behavior_", 0, 1, Suffix::kText, true, false},
         &Self::upr_control_behavior_},
    };

    for (const Entry& entry : kEntries) {
        const IntRule& rule = entry.rule;
        if (name != rule.element) continue;
        // The name counts as handled, but the field keeps its value and the name is not added to
        // the accepted list.
        if (rule.skip_empty && text.empty()) return true;

        std::int32_t error = 0;
        const std::int32_t value = StringUtil::ToInt(text, &error);
        // Stored before the test, so a refused number is still visible through the getter. A vt2
        // of 500 exceeds 440: the field holds 500, a warning is logged and the name is not listed.
        this->*entry.member = value;
        // A conversion error matters only for strict rows; the others are judged by whatever
        // number ToInt returned.
        const bool accepted = value >= rule.min && value <= rule.max && (!rule.strict || error == 0);
        if (accepted) {
            accepted_elements_.push_back(name);
        } else {
            std::string suffix;
            switch (rule.suffix) {
                case Suffix::kSigned: suffix = FormatSigned(value); break;
                case Suffix::kUnsigned: suffix = FormatUnsigned(value); break;
                case Suffix::kText: suffix = text; break;
            }
            LoggerLog::Warning(kTag, rule.message_name + kOutOfRange + suffix);
        }
        return true;
    }
    return false;
}

// Works like ReadRangedInt, including the store before the test and the true result for a refused
// value.
bool XmlDataGeneralSelfConsumptionControl::ReadRangedDouble(const std::string& name, const std::string& text) {
    struct Entry {
        DoubleRule rule;
        double Self::*member;
    };
    // The two interval rows have a gap between 0 and 0.5: 0 passes through zero_allowed, 0.3 is
    // refused and 0.5 passes. The kp_ and kd_ rows need no such switch, as their range already
    // starts at 0.
    static const Entry kEntries[] = {
        {{kXmlSelfConsumptionPurchaseMeterInterval, "purchase_meter_interval_", true, 0.5, 30.0},
         &Self::purchase_meter_interval_},
        {{kXmlSelfConsumptionKp, "kp_", false, 0.0, 1.0}, &Self::kp_},
        {{kXmlSelfConsumptionKd, "kd_", false, 0.0, 1.0}, &Self::kd_},
        {{kXmlSelfConsumptionBroadcastInterval, "broadcast_interval_", true, 0.5, 30.0}, &Self::broadcast_interval_},
    };

    for (const Entry& entry : kEntries) {
        const DoubleRule& rule = entry.rule;
        if (name != rule.element) continue;
        const double value = StringUtil::ToDouble(text);
        this->*entry.member = value;
        // Written so that NaN is refused.
        const bool accepted = (rule.zero_allowed && value == 0.0) || (value >= rule.min && value <= rule.max);
        if (accepted) {
            accepted_elements_.push_back(name);
        } else {
            LoggerLog::Warning(kTag, rule.message_name + kOutOfRange + FormatDouble(value));
        }
        return true;
    }
    return false;
}

}  // namespace orvf
