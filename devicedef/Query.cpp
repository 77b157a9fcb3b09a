/*
 * Loads a query from XML, has its request built and judges the reply. Request calls go from the
 * device to its definition, look up the layout by query id and let that layout write the frame;
 * without a definition or layout they give null or an empty list. CheckResponse chooses the judge
 * by protocol and function code: write codes go to CheckEcho, which builds the request again and
 * compares its first bytes with the reply, and other replies go to the owned Response. The echo
 * checks report failure as a not-normal outcome, not as null.
 */
#include "devicedef/Query.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

#include <Poco/Exception.h>

#include "devicedef/DecimalId.h"
#include "devicedef/DeviceDefinitionNames.h"
#include "devicedef/DeviceOperation.h"
#include "devicedef/DeviceOperationInterface.h"
#include "devicedef/DeviceProtocolModbusRTU.h"
#include "devicedef/DeviceProtocolUtility.h"
#include "devicedef/QueryInfo.h"
#include "devicedef/Response.h"
#include "devicedef/ResponseCondition.h"
#include "foundation/ByteDataHolder.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"

namespace orvf {

namespace {

const std::string kTag = "Query";
const std::string kExpressionHex = "Hex";
constexpr std::int32_t kWriteSingleCoil = 5;
constexpr std::int32_t kWriteSingleRegister = 6;
constexpr std::int32_t kWriteMultipleRegisters = 16;
// Address, function code and register address.
constexpr std::int32_t kSingleWriteEchoLength = 4;
// Address, function code, start register and register count.
constexpr std::int32_t kMultipleWriteEchoLength = 6;
// The frame check at the end of an RTU or ASCII echo.
constexpr std::int32_t kEchoCheckLength = 2;
// Transaction id, protocol id and length of the TCP header.
constexpr std::int32_t kTcpHeaderSkipped = 6;

// Carries no reply data, unlike MakeEchoOutcome, which is used once a reply was long enough to be
// compared.
std::shared_ptr<ResponseCondition> NotNormal() { return std::make_shared<ResponseCondition>(false, false); }

std::shared_ptr<ResponseCondition> MakeEchoOutcome(bool normal, const unsigned char* data, std::int32_t length,
                                                   std::int32_t address) {
    auto outcome = std::make_shared<ResponseCondition>(normal, false);
    outcome->SetData(data, length, address, length);
    return outcome;
}

}  // namespace

Query::Query() = default;

Query::~Query() = default;

std::unique_ptr<Query> Query::Create(const XmlNode& element, std::unique_ptr<Response> response) {
    if (element.name_ != kDevQuery) return nullptr;
    auto query = std::make_unique<Query>();
    query->query_id_ = element.GetAttribute(kDevAttrQueryId);
    query->function_ = element.GetAttribute(kDevAttrFunction);
    // Both readings are kept because the definition, whose ExpressionNo chooses between them, is
    // not known at load. A text that fails one or both readings does not stop the query from
    // loading.
    query->decimal_function_ok_ = DecimalId::Parse(query->function_, &query->decimal_function_);
    query->hex_function_ok_ = ReadHexFunction(query->function_, &query->hex_function_);
    // Register numbers: decimal, 0x hexadecimal or leading-0 octal; the
    // numeric start of any other text, 0 when absent.
    query->address_ = StringUtil::ToInt(element.GetAttribute(kDevAttrAddress));
    query->address_offset_ = StringUtil::ToInt(element.GetAttribute(kDevAttrAddressOffset));
    query->number_ = StringUtil::ToInt(element.GetAttribute(kDevAttrNumber));
    query->write_data_ = element.GetAttribute(kDevAttrWriteData);
    // The query owns the response from here on. It may be null, so later uses test it first.
    query->response_ = std::move(response);
    return query;
}

const std::string& Query::GetQueryId() const { return query_id_; }
const std::string& Query::GetFunction() const { return function_; }
std::int32_t Query::GetAddress() const { return address_; }
std::int32_t Query::GetAddressOffset() const { return address_offset_; }
std::int32_t Query::GetNumber() const { return number_; }
const std::string& Query::GetWriteData() const { return write_data_; }
// Widened before the multiplication: a number of 1073741824 gives 2147483648, which an int32 could
// not hold.
std::int64_t Query::GetByteCount() const { return static_cast<std::int64_t>(number_) * 2; }
const Response* Query::GetResponse() const { return response_.get(); }

bool Query::IsHexExpression(const DeviceOperation* definition) {
    return definition != nullptr && definition->GetExpressionNo() == kExpressionHex;
}

bool Query::ReadHexFunction(const std::string& text, std::int32_t* code) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    // The prefix counts when a hexadecimal digit follows it. A bare "0x" is therefore read as the
    // digit 0, stops at the x and succeeds with code 0.
    const bool prefixed = i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
                          std::isxdigit(static_cast<unsigned char>(text[i + 2])) != 0;
    if (prefixed) i += 2;
    std::int64_t value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])) != 0; ++i, ++digits) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        // For "1F" the value goes from 1 to 1 * 16 + 15 = 31. The lower-casing above lets one
        // subtraction serve both letter cases.
        value = value * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
        // Tested after each digit, so the 64-bit value cannot overflow however long the text is.
        // "7FFFFFFF" passes and "80000000" fails, with the caller's code left untouched.
        if (value > std::numeric_limits<std::int32_t>::max()) return false;
    }
    if (digits == 0) return false;
    *code = static_cast<std::int32_t>(value);
    return true;
}

// The same text can mean different codes: "10" is 16 under Hex and so counts as a multiple write,
// but is 10 otherwise. A null definition selects the decimal reading. On false the output is not
// written.
bool Query::GetFunctionCode(const DeviceOperation* definition, std::int32_t* code) const {
    const bool hex = IsHexExpression(definition);
    if (!(hex ? hex_function_ok_ : decimal_function_ok_)) return false;
    *code = hex ? hex_function_ : decimal_function_;
    return true;
}

std::shared_ptr<ByteDataHolder> Query::CreateQueryData(DeviceOperationInterface* device) const {
    DeviceOperation* definition = device != nullptr ? device->GetDeviceOperation() : nullptr;
    if (definition == nullptr) return nullptr;
    const std::shared_ptr<QueryInfo> layout = definition->GetQueryInfo(query_id_);
    return layout ? layout->CreateQueryData(device, *this) : nullptr;
}

std::shared_ptr<ByteDataHolder> Query::CreateBroadcastQueryData(DeviceOperationInterface* device) const {
    DeviceOperation* definition = device != nullptr ? device->GetDeviceOperation() : nullptr;
    if (definition == nullptr) return nullptr;
    const std::shared_ptr<QueryInfo> layout = definition->GetQueryInfo(query_id_);
    return layout ? layout->CreateBroadcastQueryData(device, *this) : nullptr;
}

std::vector<std::string> Query::GetQueryVariableNames(DeviceOperationInterface* device) const {
    DeviceOperation* definition = device != nullptr ? device->GetDeviceOperation() : nullptr;
    if (definition == nullptr) return {};
    const std::shared_ptr<QueryInfo> layout = definition->GetQueryInfo(query_id_);
    return layout ? layout->GetVariableNames() : std::vector<std::string>();
}

// Null means that nothing could judge the reply, which differs from an outcome that is not normal.
// The write checks come first and do not need a Response, so a write can be judged even when the
// query has none.
std::shared_ptr<ResponseCondition> Query::CheckResponse(DeviceOperationInterface* device, const unsigned char* data,
                                                        std::int32_t length) const {
    DeviceOperation* definition = device != nullptr ? device->GetDeviceOperation() : nullptr;
    if (definition == nullptr) return nullptr;
    if (DeviceProtocolUtility::IsKnownProtocol(definition->GetRS485Mode())) {
        std::int32_t code = 0;
        // A function text that is no number is no failure at this point; the reply falls through
        // to the response rules.
        if (GetFunctionCode(definition, &code)) {
            if (code == kWriteSingleCoil || code == kWriteSingleRegister) {
                return CheckEchoBackRequest(device, data, length);
            }
            if (code == kWriteMultipleRegisters) return CheckPresetMultipleResisterRequest(device, data, length);
        }
    }
    if (!response_) return nullptr;
    return response_->CheckResponse(device, data, length, address_, *this);
}

std::shared_ptr<ResponseCondition> Query::CheckTimeout(DeviceOperationInterface* device) const {
    return response_ ? response_->CheckTimeout(device) : nullptr;
}

std::shared_ptr<ResponseCondition> Query::CheckEchoBackRequest(DeviceOperationInterface* device,
                                                               const unsigned char* data, std::int32_t length) const {
    return CheckEcho(device, data, length, kSingleWriteEchoLength, "CheckEchoBackRequest");
}

std::shared_ptr<ResponseCondition> Query::CheckPresetMultipleResisterRequest(DeviceOperationInterface* device,
                                                                             const unsigned char* data,
                                                                             std::int32_t length) const {
    return CheckEcho(device, data, length, kMultipleWriteEchoLength, "CheckPresetMultipleResisterRequest");
}

// Steps run from cheap to costly and each one guards the next: pointers, the rebuilt request, both
// lengths, the compared bytes, then the RTU frame check. The two public echo checks differ in the
// compared length and in the name used for logging.
std::shared_ptr<ResponseCondition> Query::CheckEcho(DeviceOperationInterface* device, const unsigned char* data,
                                                    std::int32_t length, std::int32_t compared,
                                                    const std::string& check_name) const {
    try {
        DeviceOperation* definition = device != nullptr ? device->GetDeviceOperation() : nullptr;
        if (definition == nullptr || data == nullptr) return NotNormal();
        // The request is built anew, not kept from the time it was sent, so the compared bytes
        // must come out the same on both occasions.
        const std::shared_ptr<ByteDataHolder> request = CreateQueryData(device);
        if (!request || request->length < 2) return NotNormal();
        // The buffer starts with the frame length, low byte first: 8 and 0 mean 8 frame bytes from
        // index 2 on. RequestFrameWriter stores it in this form.
        const std::int32_t written = request->data[0] | (request->data[1] << 8);
        // Capped by the bytes that follow the header, so that a larger stored count cannot take
        // the comparison past the end of the buffer.
        const std::int32_t request_length = std::min(written, request->length - 2);
        const unsigned char* frame = request->data + 2;
        const std::string protocol = definition->GetRS485Mode();
        // A single write over TCP needs 6 + 4 = 10 reply bytes and compares bytes 6 to 9. Other
        // protocols need 4 + 2 = 6 and compare bytes 0 to 3.
        std::int32_t skipped = 0;
        if (protocol == kFrameModbusTCP) {
            // The transaction, protocol and length fields differ by design;
            // the comparison starts at the unit identifier.
            skipped = kTcpHeaderSkipped;
            if (length < skipped + compared) return NotNormal();
        } else if (length < compared + kEchoCheckLength) {
            return NotNormal();
        }
        // A request shorter than the compared part has nothing to be echoed.
        if (request_length < skipped + compared) return NotNormal();
        // Both lengths were tested above, so neither side is read past its end. A mismatch still
        // hands the reply bytes to the outcome.
        if (std::memcmp(frame + skipped, data + skipped, static_cast<std::size_t>(compared)) != 0) {
            return MakeEchoOutcome(false, data, length, address_);
        }
        // A corrupted echo whose first bytes survived is no success.
        if (protocol == kFrameModbusRTU && !DeviceProtocolModbusRTU::HasValidCheck(definition->GetErrorCheck(), data,
                                                                                   length)) {
            LoggerLog::Debug(kTag, "[" + device->GetDeviceId() + "] Echo err chk not match.");
            return MakeEchoOutcome(false, data, length, address_);
        }
        return MakeEchoOutcome(true, data, length, address_);
    } catch (const Poco::Exception& e) {
        // Poco exceptions derive from std::exception, so this handler must stay first; displayText
        // holds the message, while what() gives just the kind of exception.
        LoggerLog::Fatal(kTag, check_name + "  [" + e.displayText() + "]");
    } catch (const std::exception& e) {
        LoggerLog::Fatal(kTag, check_name + "  [" + e.what() + "]");
    }
    // Reached after a caught exception, which keeps the promise that an echo check does not return
    // null.
    return NotNormal();
}

}  // namespace orvf
