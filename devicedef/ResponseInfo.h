#pragma once

#include "devicedef/FrameCheckResult.h"
#include "devicedef/FrameLayout.h"

namespace orvf {

class DeviceOperationInterface;

// One lggrdev:ResponseInfo: the fields of a reply frame, first field first,
// checked and cut by the frame rule of the device's definition.
class ResponseInfo : public FrameLayout {
public:
    using FrameLayout::FrameLayout;
    ~ResponseInfo() override;

    // Null for another element or without "Name" or a decimal "ResponseId".
    static std::shared_ptr<ResponseInfo> Create(const XmlNode& element);

    std::int32_t GetResponseId() const;

    // The frame rule's findings in the reply; null without a definition or
    // for a protocol outside the three.
    std::unique_ptr<FrameCheckResult> CheckResponseData(DeviceOperationInterface* device, const unsigned char* data,
                                                        std::int32_t length, std::int32_t start_address) const;
};

}  // namespace orvf
