/*
 * Joins a request layout to the device that will receive the frame. For each request it takes the
 * frame mode and error check kind from the device's definition and passes them, with the query and
 * the inherited field list, to DeviceProtocolUtility, which builds the buffer. The layout keeps no
 * device or query of its own, so one object can serve many of both.
 */
#include "devicedef/QueryInfo.h"

#include "devicedef/DeviceDefinitionNames.h"
#include "devicedef/DeviceOperation.h"
#include "devicedef/DeviceOperationInterface.h"
#include "devicedef/DeviceProtocolUtility.h"
#include "foundation/ByteDataHolder.h"

namespace orvf {

QueryInfo::~QueryInfo() = default;

std::shared_ptr<QueryInfo> QueryInfo::Create(const XmlNode& element) {
    // CreateAs uses make_shared with the inherited constructor, so that constructor has to stay
    // public.
    return CreateAs<QueryInfo>(element, kDevQueryInfo, kDevAttrQueryId);
}

std::int32_t QueryInfo::GetQueryId() const { return GetId(); }

std::shared_ptr<ByteDataHolder> QueryInfo::CreateQueryData(DeviceOperationInterface* device,
                                                           const Query& query) const {
    DeviceOperation* definition = device != nullptr ? device->GetDeviceOperation() : nullptr;
    if (definition == nullptr) return nullptr;
    return DeviceProtocolUtility::CreateQueryData(device, definition->GetRS485Mode(), definition->GetErrorCheck(),
                                                  query, GetVariables());
}

std::shared_ptr<ByteDataHolder> QueryInfo::CreateBroadcastQueryData(DeviceOperationInterface* device,
                                                                    const Query& query) const {
    DeviceOperation* definition = device != nullptr ? device->GetDeviceOperation() : nullptr;
    if (definition == nullptr) return nullptr;
    return DeviceProtocolUtility::CreateBroadcastQueryData(device, definition->GetRS485Mode(),
                                                           definition->GetErrorCheck(), query, GetVariables());
}

}  // namespace orvf
