#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace orvf {

class Condition;
class XmlNode;

// The lggrdev:Response of an operation's query: the reply layout it names
// (-1 for none) and its condition blocks in file order.
//
// Stand-in: this holds what the definition file gives; checking a reply or a
// time-out against the blocks comes with the response rules.
class Response {
public:
    Response(std::int32_t response_id, std::vector<std::shared_ptr<Condition>> conditions);
    virtual ~Response();

    // Null for another element.
    static std::unique_ptr<Response> Create(const XmlNode& element);

    std::int32_t GetResponseId() const;
    const std::vector<std::shared_ptr<Condition>>& GetConditions() const;

private:
    std::int32_t response_id_;
    std::vector<std::shared_ptr<Condition>> conditions_;
};

}  // namespace orvf
