/*
 * Applies one reply layout to received bytes: the field list comes from the layout, while the
 * frame mode and the kind of error check are taken from the device's definition at the time of the
 * call. The check leaves the layout unchanged and keeps nothing of the reply.
 */
#include "devicedef/ResponseInfo.h"

#include "devicedef/DeviceDefinitionNames.h"
#include "devicedef/DeviceOperation.h"
#include "devicedef/DeviceOperationInterface.h"
#include "devicedef/DeviceProtocolUtility.h"

namespace orvf {

ResponseInfo::~ResponseInfo() = default;

std::shared_ptr<ResponseInfo> ResponseInfo::Create(const XmlNode& element) {
    return CreateAs<ResponseInfo>(element, kDevResponseInfo, kDevAttrResponseId);
}

std::int32_t ResponseInfo::GetResponseId() const { return GetId(); }

std::unique_ptr<FrameCheckResult> ResponseInfo::CheckResponseData(DeviceOperationInterface* device,
                                                                  const unsigned char* data, std::int32_t length,
                                                                  std::int32_t start_address) const {
    DeviceOperation* definition = device != nullptr ? device->GetDeviceOperation() : nullptr;
    // Response::CheckResponse turns a null result into a frame-error outcome.
    if (definition == nullptr) return nullptr;
    return DeviceProtocolUtility::CheckResponseData(device, definition->GetRS485Mode(), definition->GetErrorCheck(),
                                                    data, length, GetVariables(), start_address);
}

}  // namespace orvf
