#include "devicedef/Query.h"

#include "devicedef/DeviceDefinitionNames.h"
#include "devicedef/Response.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"

namespace orvf {

Query::Query() = default;

Query::~Query() = default;

std::unique_ptr<Query> Query::Create(const XmlNode& element, std::unique_ptr<Response> response) {
    if (element.name_ != kDevQuery) return nullptr;
    auto query = std::make_unique<Query>();
    query->query_id_ = element.GetAttribute(kDevAttrQueryId);
    query->function_ = element.GetAttribute(kDevAttrFunction);
    // Register numbers: decimal, 0x hexadecimal or leading-0 octal; the
    // numeric start of any other text, 0 when absent.
    query->address_ = StringUtil::ToInt(element.GetAttribute(kDevAttrAddress));
    query->address_offset_ = StringUtil::ToInt(element.GetAttribute(kDevAttrAddressOffset));
    query->number_ = StringUtil::ToInt(element.GetAttribute(kDevAttrNumber));
    query->write_data_ = element.GetAttribute(kDevAttrWriteData);
    query->response_ = std::move(response);
    return query;
}

const std::string& Query::GetQueryId() const { return query_id_; }
const std::string& Query::GetFunction() const { return function_; }
std::int32_t Query::GetAddress() const { return address_; }
std::int32_t Query::GetAddressOffset() const { return address_offset_; }
std::int32_t Query::GetNumber() const { return number_; }
const std::string& Query::GetWriteData() const { return write_data_; }
std::int64_t Query::GetByteCount() const { return static_cast<std::int64_t>(number_) * 2; }
const Response* Query::GetResponse() const { return response_.get(); }

}  // namespace orvf
