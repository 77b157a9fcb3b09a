#include "devicedef/QueryInfo.h"

#include <utility>

#include "devicedef/DeviceDefinitionNames.h"

namespace orvf {

QueryInfo::~QueryInfo() = default;

std::shared_ptr<QueryInfo> QueryInfo::Create(const XmlNode& element) {
    std::string name;
    std::int32_t id = 0;
    VariableList variables;
    if (!Read(element, kDevQueryInfo, kDevAttrQueryId, &name, &id, &variables)) return nullptr;
    return std::make_shared<QueryInfo>(name, id, std::move(variables));
}

std::int32_t QueryInfo::GetQueryId() const { return GetId(); }

}  // namespace orvf
