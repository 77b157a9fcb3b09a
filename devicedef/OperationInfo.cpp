#include "devicedef/OperationInfo.h"

#include <utility>

#include "devicedef/DecimalId.h"
#include "devicedef/DeviceDefinitionNames.h"
#include "devicedef/Query.h"
#include "devicedef/Response.h"
#include "foundation/Constants.h"
#include "foundation/XmlNode.h"

namespace orvf {

OperationInfo::OperationInfo(std::int32_t operation_id, const std::string& mode, std::unique_ptr<Query> query)
    : operation_id_(operation_id), mode_(mode), query_(std::move(query)) {}

OperationInfo::~OperationInfo() = default;

std::shared_ptr<OperationInfo> OperationInfo::Create(const XmlNode& element) {
    if (element.name_ != kDevSectionOperationInfo) return nullptr;
    std::string mode;
    std::int32_t operation_id = 0;
    if (!DecimalId::ReadRequired(element, kDevMode, kDevAttrOperationId, &mode, &operation_id)) return nullptr;
    const XmlNode* query_element = nullptr;
    const XmlNode* response_element = nullptr;
    for (const auto& child : *element.children_) {
        if (!child) continue;
        if (child->name_ == kDevQuery) query_element = child.get();
        if (child->name_ == kDevResponse) response_element = child.get();
    }
    if (query_element == nullptr || response_element == nullptr) return nullptr;
    std::unique_ptr<Query> query = Query::Create(*query_element, Response::Create(*response_element));
    return std::make_shared<OperationInfo>(operation_id, mode, std::move(query));
}

std::int32_t OperationInfo::GetOperationId() const { return operation_id_; }

const std::string& OperationInfo::GetMode() const { return mode_; }

const Query* OperationInfo::GetQuery() const { return query_.get(); }

}  // namespace orvf
