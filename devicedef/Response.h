#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace orvf {

class Condition;
class DeviceOperationInterface;
class Query;
class ResponseCondition;
class XmlNode;

// The lggrdev:Response of an operation's query: the reply layout it names
// (-1 for none) and its condition blocks in file order. It judges a reply:
// frame rules, data length, then the first block that decides.
class Response {
public:
    Response(std::int32_t response_id, std::vector<std::shared_ptr<Condition>> conditions);
    virtual ~Response();

    // Null for another element.
    static std::unique_ptr<Response> Create(const XmlNode& element);

    // The outcome of one reply, or null when none can be judged (no reply
    // layout; a Modbus data part of another length than the query's Number
    // of registers). A reply that breaks the frame rules gives a frame-error
    // outcome. The outcome borrows the reply's data.
    std::shared_ptr<ResponseCondition> CheckResponse(DeviceOperationInterface* device, const unsigned char* data,
                                                     std::int32_t length, std::int32_t start_address,
                                                     const Query& query) const;
    // The first TIMEOUT block's outcome, or null.
    std::shared_ptr<ResponseCondition> CheckTimeout(DeviceOperationInterface* device) const;
    // Appends a block; null is ignored.
    void AddCondition(const std::shared_ptr<Condition>& condition);

    std::int32_t GetResponseId() const;
    const std::vector<std::shared_ptr<Condition>>& GetConditions() const;

private:
    std::int32_t response_id_;
    std::vector<std::shared_ptr<Condition>> conditions_;
};

}  // namespace orvf
