#include "devicedef/Response.h"

#include <utility>

#include "devicedef/Condition.h"
#include "devicedef/DecimalId.h"
#include "devicedef/DeviceDefinitionNames.h"
#include "foundation/XmlNode.h"

namespace orvf {

Response::Response(std::int32_t response_id, std::vector<std::shared_ptr<Condition>> conditions)
    : response_id_(response_id), conditions_(std::move(conditions)) {}

Response::~Response() = default;

std::unique_ptr<Response> Response::Create(const XmlNode& element) {
    if (element.name_ != kDevResponse) return nullptr;
    std::int32_t response_id = -1;
    std::vector<std::shared_ptr<Condition>> conditions;
    for (const auto& child : *element.children_) {
        if (!child) continue;
        if (child->name_ == kDevResponseId) {
            response_id = DecimalId::ParseOr(child->value_, -1);
            continue;
        }
        std::shared_ptr<Condition> condition = Condition::Create(*child);
        if (condition) conditions.push_back(condition);
    }
    return std::make_unique<Response>(response_id, std::move(conditions));
}

std::int32_t Response::GetResponseId() const { return response_id_; }

const std::vector<std::shared_ptr<Condition>>& Response::GetConditions() const { return conditions_; }

}  // namespace orvf
