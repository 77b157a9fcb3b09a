#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orvf {

class Response;
class XmlNode;

// The lggrdev:Query of an operation: the request layout it names (QueryId,
// as written), the function code text, the register address, offset and
// count, the data to write, and the response rules of its reply.
//
// Stand-in: this holds what the definition file gives; building the request
// frame and checking the reply come with the frame rules.
class Query {
public:
    Query();
    virtual ~Query();

    // Null for another element. The response is the lggrdev:Response that
    // stands beside the query in its operation.
    static std::unique_ptr<Query> Create(const XmlNode& element, std::unique_ptr<Response> response);

    const std::string& GetQueryId() const;
    const std::string& GetFunction() const;
    std::int32_t GetAddress() const;
    std::int32_t GetAddressOffset() const;
    std::int32_t GetNumber() const;
    const std::string& GetWriteData() const;
    // Number x 2, in 64 bits.
    std::int64_t GetByteCount() const;
    // Null when the query has no lggrdev:Response.
    const Response* GetResponse() const;

private:
    std::string query_id_;
    std::string function_;
    std::int32_t address_ = 0;
    std::int32_t address_offset_ = 0;
    std::int32_t number_ = 0;
    std::string write_data_;
    std::unique_ptr<Response> response_;
};

}  // namespace orvf
