#include "devicedef/StructureInfo.h"

#include <utility>

#include "devicedef/DecimalId.h"
#include "devicedef/DeviceDefinitionNames.h"
#include "devicedef/VariableInfoCreator.h"
#include "foundation/Constants.h"
#include "foundation/XmlNode.h"

namespace orvf {

StructureInfo::StructureInfo(const std::string& name, std::int32_t struct_id, VariableList variables,
                             std::map<std::string, std::string> attributes)
    : name_(name), struct_id_(struct_id), variables_(std::move(variables)), attributes_(std::move(attributes)) {}

StructureInfo::~StructureInfo() = default;

std::shared_ptr<StructureInfo> StructureInfo::Create(const XmlNode& element) {
    if (element.name_ != kDevStructureInfo) return nullptr;
    std::string name;
    std::int32_t struct_id = 0;
    if (!DecimalId::ReadRequired(element, kDevAttrName, kDevAttrStructId, &name, &struct_id)) return nullptr;
    const auto& attributes = *element.attributes_;
    VariableList variables;
    for (const auto& child : *element.children_) {
        if (!child) continue;
        std::shared_ptr<Variableinformation> variable = VariableInfoCreator::CreateVariableInfo(*child);
        if (variable) variables.push_back(variable);
    }
    return std::make_shared<StructureInfo>(name, struct_id, std::move(variables),
                                           std::map<std::string, std::string>(attributes.begin(), attributes.end()));
}

std::string StructureInfo::GetAttribute(const std::string& name) const {
    const auto it = attributes_.find(name);
    return it == attributes_.end() ? std::string() : it->second;
}

const std::string& StructureInfo::GetName() const { return name_; }
std::int32_t StructureInfo::GetStructId() const { return struct_id_; }
const VariableList& StructureInfo::GetVariables() const { return variables_; }
std::string StructureInfo::GetStructureType() const { return GetAttribute(kVarStructureType); }
std::string StructureInfo::GetScaleFactor() const { return GetAttribute(kVarScaleFactor); }
std::string StructureInfo::GetMeasurementId() const { return GetAttribute(kVarMeasurementId); }
std::string StructureInfo::GetUnit() const { return GetAttribute(kVarUnit); }
std::string StructureInfo::GetBranchNo() const { return "00"; }

}  // namespace orvf
