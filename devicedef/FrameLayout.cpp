/*
 * Holds the ordered field list of one frame layout and fills it from XML. Read checks the element
 * and has VariableInfoCreator turn its children into fields; CreateAs in the header then moves the
 * result into a derived layout. Name lookups walk the list from the front, so document order
 * decides both the order of the fields and which of two equal names is found.
 */
#include "devicedef/FrameLayout.h"

#include <utility>

#include "devicedef/DecimalId.h"
#include "devicedef/DeviceDefinitionNames.h"
#include "devicedef/VariableInfoCreator.h"
#include "foundation/XmlNode.h"

namespace orvf {

FrameLayout::FrameLayout(const std::string& name, std::int32_t id, VariableList variables)
    : name_(name), id_(id), variables_(std::move(variables)) {}

FrameLayout::~FrameLayout() = default;

const std::string& FrameLayout::GetName() const { return name_; }

std::int32_t FrameLayout::GetId() const { return id_; }

const VariableList& FrameLayout::GetVariables() const { return variables_; }

std::vector<std::string> FrameLayout::GetVariableNames() const {
    std::vector<std::string> names;
    for (const auto& variable : variables_) names.push_back(variable->GetName());
    return names;
}

std::shared_ptr<Variableinformation> FrameLayout::GetVariable(const std::string& name) const {
    for (const auto& variable : variables_) {
        if (variable->GetName() == name) return variable;
    }
    return nullptr;
}

void FrameLayout::SetByteOrder(std::int32_t little_endian) {
    for (const auto& variable : variables_) variable->SetByteOrder(little_endian);
}

bool FrameLayout::Read(const XmlNode& element, const std::string& element_name, const std::string& id_attribute,
                       std::string* name, std::int32_t* id, VariableList* variables) {
    if (element.name_ != element_name) return false;
    if (!DecimalId::ReadRequired(element, kDevAttrName, id_attribute, name, id)) return false;
    for (const auto& child : *element.children_) {
        if (!child) continue;
        // A child that gives no field is dropped and the element still loads, so a layout can have
        // fewer fields than children, or none.
        std::shared_ptr<Variableinformation> variable = VariableInfoCreator::CreateVariableInfo(*child);
        if (variable) variables->push_back(variable);
    }
    return true;
}

}  // namespace orvf
