#include "devicedef/ResponseInfo.h"

#include "devicedef/DeviceDefinitionNames.h"

namespace orvf {

ResponseInfo::~ResponseInfo() = default;

std::shared_ptr<ResponseInfo> ResponseInfo::Create(const XmlNode& element) {
    return CreateAs<ResponseInfo>(element, kDevResponseInfo, kDevAttrResponseId);
}

std::int32_t ResponseInfo::GetResponseId() const { return GetId(); }

}  // namespace orvf
