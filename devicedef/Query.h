#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvf {

class ByteDataHolder;
class DeviceOperation;
class DeviceOperationInterface;
class Response;
class ResponseCondition;
class XmlNode;

// The lggrdev:Query of an operation: the request layout it names (QueryId,
// as written), the function code text, the register address, offset and
// count, the data to write, and the response rules of its reply.
//
// It builds the request through the request layout it names and judges the
// reply: write requests (function 5, 6 and 16) by their echo, every other
// reply by its response rules.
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

    // The request buffer for the device, or null (no definition, no request
    // layout of this QueryId, a protocol outside the three).
    std::shared_ptr<ByteDataHolder> CreateQueryData(DeviceOperationInterface* device) const;
    std::shared_ptr<ByteDataHolder> CreateBroadcastQueryData(DeviceOperationInterface* device) const;
    std::vector<std::string> GetQueryVariableNames(DeviceOperationInterface* device) const;
    // The outcome of one reply, or null when none can be judged.
    std::shared_ptr<ResponseCondition> CheckResponse(DeviceOperationInterface* device, const unsigned char* data,
                                                     std::int32_t length) const;
    std::shared_ptr<ResponseCondition> CheckTimeout(DeviceOperationInterface* device) const;
    // A single write (functions 5 and 6) answered by its echo: the first 4
    // request bytes come back. Never null; every failure is not normal.
    std::shared_ptr<ResponseCondition> CheckEchoBackRequest(DeviceOperationInterface* device,
                                                            const unsigned char* data, std::int32_t length) const;
    // A multiple write (function 16): the first 6 request bytes come back.
    std::shared_ptr<ResponseCondition> CheckPresetMultipleResisterRequest(DeviceOperationInterface* device,
                                                                          const unsigned char* data,
                                                                          std::int32_t length) const;

    // The function code as the definition reads it: hexadecimal under the
    // ExpressionNo "Hex", else the decimal id form. The request writer and
    // the echo check read it alike. False when the text is no number.
    bool GetFunctionCode(const DeviceOperation* definition, std::int32_t* code) const;
    // Whether the definition reads function codes as hexadecimal.
    static bool IsHexExpression(const DeviceOperation* definition);
    // Leading blanks and a "0x" prefix allowed; reading stops at the first
    // character that is not a hexadecimal digit; false without a digit or
    // beyond the int32 range.
    static bool ReadHexFunction(const std::string& text, std::int32_t* code);

private:
    // The echo checks: the first `compared` bytes of the request come back.
    std::shared_ptr<ResponseCondition> CheckEcho(DeviceOperationInterface* device, const unsigned char* data,
                                                 std::int32_t length, std::int32_t compared,
                                                 const std::string& check_name) const;

    std::string query_id_;
    std::string function_;
    // The function text read both ways once at load (the reply path asks
    // on every reply).
    std::int32_t decimal_function_ = 0;
    std::int32_t hex_function_ = 0;
    bool decimal_function_ok_ = false;
    bool hex_function_ok_ = false;
    std::int32_t address_ = 0;
    std::int32_t address_offset_ = 0;
    std::int32_t number_ = 0;
    std::string write_data_;
    std::unique_ptr<Response> response_;
};

}  // namespace orvf
