#include "devicedef/QueryInfo.h"

#include "devicedef/DeviceDefinitionNames.h"

namespace orvf {

QueryInfo::~QueryInfo() = default;

std::shared_ptr<QueryInfo> QueryInfo::Create(const XmlNode& element) {
    return CreateAs<QueryInfo>(element, kDevQueryInfo, kDevAttrQueryId);
}

std::int32_t QueryInfo::GetQueryId() const { return GetId(); }

}  // namespace orvf
