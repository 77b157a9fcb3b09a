#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orvf {

class Query;
class XmlNode;

// One lggrdev:OperationInfo: a request to the device with the rules that
// judge its reply, found by its OperationId or its Mode.
//
// Stand-in: this holds what the definition file gives; building the request
// and checking replies and time-outs come with the frame and response rules.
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

private:
    std::int32_t operation_id_;
    std::string mode_;
    std::unique_ptr<Query> query_;
};

}  // namespace orvf
