/*
 * Builds the compare objects of a condition block from parsed XML and holds the name and value
 * text the kinds share. Create collects the texts from the child elements, then picks the class by
 * the element's own name. The bit kinds look their variable up through FindVariable on every
 * Compare, so the object keeps no pointer into the definition.
 */
#include "devicedef/CompareValue.h"

#include "devicedef/CompareValueBit.h"
#include "devicedef/CompareValueNotBit.h"
#include "devicedef/CompareValueNotValue.h"
#include "devicedef/CompareValueValue.h"
#include "devicedef/Variableinformation.h"
#include "devicedef/Variables.h"
#include "foundation/Constants.h"
#include "foundation/XmlNode.h"

namespace orvf {

CompareValue::CompareValue(const std::string& variable_name, const std::string& value)
    : variable_name_(variable_name), value_(value) {}

CompareValue::~CompareValue() = default;

// A missing name or value child leaves its text empty and still yields an object; null comes back
// only for an element name that is none of the four.
std::shared_ptr<CompareValue> CompareValue::Create(const XmlNode& element) {
    std::string name;
    std::string value;
    for (const auto& child : *element.children_) {
        if (!child) continue;
        if (child->name_ == kDevCompareVariableName) name = child->value_;
        // Both value children fill one slot; the last one present wins.
        if (child->name_ == kDevCompareVariableValue || child->name_ == kDevCompareVariableBit) value = child->value_;
    }
    if (element.name_ == kDevCompareValue) return std::make_shared<CompareValueValue>(name, value);
    if (element.name_ == kDevCompareNotValue) return std::make_shared<CompareValueNotValue>(name, value);
    if (element.name_ == kDevCompareBit) return std::make_shared<CompareValueBit>(name, value);
    if (element.name_ == kDevCompareNotBit) return std::make_shared<CompareValueNotBit>(name, value);
    return nullptr;
}

bool CompareValue::Compare(const Variables*, const unsigned char*, std::int32_t, std::int32_t) const { return false; }

// A kind has to opt in by overriding this, as the bit kinds do.
bool CompareValue::IsStatusSource() const { return false; }

const std::string& CompareValue::GetVariableName() const { return variable_name_; }

const std::string& CompareValue::GetValue() const { return value_; }

// Null variables give the same answer as an unknown name, so a caller needs only one null test.
std::shared_ptr<Variableinformation> CompareValue::FindVariable(const Variables* variables) const {
    return variables != nullptr ? variables->GetVariable(variable_name_) : nullptr;
}

}  // namespace orvf
