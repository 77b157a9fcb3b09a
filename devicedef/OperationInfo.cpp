/*
 * Loads one operation from XML and passes the request and reply work on to the Query it owns.
 * Create insists on both a query and a response element and gives the response to the query, so
 * replies are reached through the query from then on. What this class adds to an outcome is its
 * own operation id. An operation constructed without a query answers with null, an empty list or
 * -1.
 */
#include "devicedef/OperationInfo.h"

#include <utility>

#include "devicedef/DecimalId.h"
#include "devicedef/DeviceDefinitionNames.h"
#include "devicedef/Query.h"
#include "devicedef/Response.h"
#include "devicedef/ResponseCondition.h"
#include "foundation/ByteDataHolder.h"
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
        // The scan does not stop at a match, so of two query elements the last one is used; the
        // same goes for the response.
        if (child->name_ == kDevQuery) query_element = child.get();
        if (child->name_ == kDevResponse) response_element = child.get();
    }
    if (query_element == nullptr || response_element == nullptr) return nullptr;
    // The name was matched above, so Query::Create returns an object here. A null from
    // Response::Create does not stop the load: the operation then reports -1 as its response id.
    std::unique_ptr<Query> query = Query::Create(*query_element, Response::Create(*response_element));
    return std::make_shared<OperationInfo>(operation_id, mode, std::move(query));
}

std::int32_t OperationInfo::GetOperationId() const { return operation_id_; }

const std::string& OperationInfo::GetMode() const { return mode_; }

const Query* OperationInfo::GetQuery() const { return query_.get(); }

std::shared_ptr<ByteDataHolder> OperationInfo::CreateQueryData(DeviceOperationInterface* device) const {
    return query_ ? query_->CreateQueryData(device) : nullptr;
}

std::shared_ptr<ByteDataHolder> OperationInfo::CreateBroadcastQueryData(DeviceOperationInterface* device) const {
    return query_ ? query_->CreateBroadcastQueryData(device) : nullptr;
}

std::vector<std::string> OperationInfo::GetQueryVariableNames(DeviceOperationInterface* device) const {
    return query_ ? query_->GetQueryVariableNames(device) : std::vector<std::string>();
}

std::int32_t OperationInfo::GetResponseId() const {
    return query_ && query_->GetResponse() != nullptr ? query_->GetResponse()->GetResponseId() : -1;
}

std::shared_ptr<ResponseCondition> OperationInfo::CheckResponse(DeviceOperationInterface* device,
                                                                const unsigned char* data,
                                                                std::int32_t length) const {
    if (!query_) return nullptr;
    std::shared_ptr<ResponseCondition> outcome = query_->CheckResponse(device, data, length);
    // The query does not know which operation it belongs to, so the id is added here, before the
    // caller sees the outcome. A null outcome passes through as it is.
    if (outcome) outcome->SetOperationId(operation_id_);
    return outcome;
}

std::shared_ptr<ResponseCondition> OperationInfo::CheckTimeout(DeviceOperationInterface* device) const {
    if (!query_) return nullptr;
    std::shared_ptr<ResponseCondition> outcome = query_->CheckTimeout(device);
    if (outcome) outcome->SetOperationId(operation_id_);
    return outcome;
}

}  // namespace orvf
