#include "devicedef/Condition.h"

#include <utility>

#include "devicedef/CompareValue.h"
#include "devicedef/DecimalId.h"
#include "devicedef/Variableinformation.h"
#include "foundation/Constants.h"
#include "foundation/XmlNode.h"

namespace orvf {

Condition::Condition(const std::string& kind, std::vector<std::shared_ptr<CompareValue>> compares,
                     const std::string& mode, std::int32_t operation_id)
    : kind_(kind), compares_(std::move(compares)), mode_(mode), operation_id_(operation_id) {}

Condition::~Condition() = default;

std::shared_ptr<Condition> Condition::Create(const XmlNode& element) {
    if (element.name_ != kDevNormal && element.name_ != kDevError) return nullptr;
    std::vector<std::shared_ptr<CompareValue>> compares;
    std::string mode;
    std::int32_t operation_id = -1;
    for (const auto& child : *element.children_) {
        if (!child) continue;
        if (child->name_ == kDevCondition) {
            mode = child->GetAttribute(kDevMode);
            for (const auto& compare_element : *child->children_) {
                if (!compare_element) continue;
                std::shared_ptr<CompareValue> compare = CompareValue::Create(*compare_element);
                if (compare) compares.push_back(compare);
            }
        } else if (child->name_ == kDevAction) {
            for (const auto& part : *child->children_) {
                if (part && part->name_ == kDevOperationId) operation_id = DecimalId::ParseOr(part->value_, -1);
            }
        }
    }
    return std::make_shared<Condition>(element.name_, std::move(compares), mode, operation_id);
}

bool Condition::IsNormal() const { return kind_ == kDevNormal; }

std::string Condition::GetKind() const { return kind_; }

const std::string& Condition::GetMode() const { return mode_; }

std::int32_t Condition::GetOperationId() const { return operation_id_; }

const std::vector<std::shared_ptr<CompareValue>>& Condition::GetCompares() const { return compares_; }

std::string Condition::GetStatusCode(const Variableinformation& variable) {
    const std::string code = variable.GetStatusCode();
    return code.empty() ? "unknown" : code;
}

std::string Condition::ToString() const {
    return " ConditionType [" + kind_ + "] Action[" + std::to_string(operation_id_) + "]";
}

}  // namespace orvf
