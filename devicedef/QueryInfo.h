#pragma once

#include "devicedef/FrameLayout.h"

namespace orvf {

class ByteDataHolder;
class DeviceOperationInterface;
class Query;

// One lggrdev:QueryInfo: the fields of a request frame, first field first,
// written by the frame rule of the device's definition.
class QueryInfo : public FrameLayout {
public:
    using FrameLayout::FrameLayout;
    ~QueryInfo() override;

    // Null for another element or without "Name" or a decimal "QueryId".
    static std::shared_ptr<QueryInfo> Create(const XmlNode& element);

    std::int32_t GetQueryId() const;

    // The request buffer of the query for the device; null without a
    // definition or for a protocol outside the three.
    std::shared_ptr<ByteDataHolder> CreateQueryData(DeviceOperationInterface* device, const Query& query) const;
    std::shared_ptr<ByteDataHolder> CreateBroadcastQueryData(DeviceOperationInterface* device,
                                                             const Query& query) const;
};

}  // namespace orvf
