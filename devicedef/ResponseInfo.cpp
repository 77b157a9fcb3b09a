#include "devicedef/ResponseInfo.h"

#include <utility>

#include "devicedef/DeviceDefinitionNames.h"

namespace orvf {

ResponseInfo::~ResponseInfo() = default;

std::shared_ptr<ResponseInfo> ResponseInfo::Create(const XmlNode& element) {
    std::string name;
    std::int32_t id = 0;
    VariableList variables;
    if (!Read(element, kDevResponseInfo, kDevAttrResponseId, &name, &id, &variables)) return nullptr;
    return std::make_shared<ResponseInfo>(name, id, std::move(variables));
}

std::int32_t ResponseInfo::GetResponseId() const { return GetId(); }

}  // namespace orvf
