#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvf {

class ByteDataHolder;
class DeviceOperationInterface;
class Query;
class ResponseCondition;
class XmlNode;

// One lggrdev:OperationInfo: a request to the device with the rules that
// judge its reply, found by its OperationId or its Mode.
//
// The device side asks it for the request frame and hands it the reply, or
// the news that none came; the outcome carries the operation's id.
class OperationInfo {
public:
    OperationInfo(std::int32_t operation_id, const std::string& mode, std::unique_ptr<Query> query);
    virtual ~OperationInfo();

    // Null for another element, without "Mode" or an "OperationId" that is a
    // decimal id, or without a lggrdev:Query and its lggrdev:Response (an
    // operation that cannot judge its replies is not loaded).
    static std::shared_ptr<OperationInfo> Create(const XmlNode& element);

    std::int32_t GetOperationId() const;
    const std::string& GetMode() const;
    const Query* GetQuery() const;

    std::shared_ptr<ByteDataHolder> CreateQueryData(DeviceOperationInterface* device) const;
    std::shared_ptr<ByteDataHolder> CreateBroadcastQueryData(DeviceOperationInterface* device) const;
    std::vector<std::string> GetQueryVariableNames(DeviceOperationInterface* device) const;
    // The ResponseId of the query's response; -1 without one.
    std::int32_t GetResponseId() const;
    // The outcome of one reply, stamped with this operation's id; null when
    // none can be judged.
    std::shared_ptr<ResponseCondition> CheckResponse(DeviceOperationInterface* device, const unsigned char* data,
                                                     std::int32_t length) const;
    // The outcome of a reply time-out, stamped likewise; null without one.
    std::shared_ptr<ResponseCondition> CheckTimeout(DeviceOperationInterface* device) const;

private:
    std::int32_t operation_id_;
    std::string mode_;
    std::unique_ptr<Query> query_;
};

}  // namespace orvf
