/*
 * Turns one item element of the settings XML into an immutable object, or into null when the
 * element cannot be used. Create does all the checking, in the order tag, number, then the two
 * child texts, and the constructor stores what it is given.
 */
#include "upload/XmlDataItemNo.h"

#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"

namespace orvf {

namespace {

const std::string kTag = "XmlItemNo";
constexpr std::int32_t kNoMin = 1;
constexpr std::int32_t kNoMax = 100;

}  // namespace

XmlDataItemNo::XmlDataItemNo(std::int32_t no, const std::string& value_id, const std::string& branch_no)
    : no_(no), value_id_(value_id), branch_no_(branch_no) {}

XmlDataItemNo::~XmlDataItemNo() = default;

std::shared_ptr<XmlDataItemNo> XmlDataItemNo::Create(const XmlNode& element) {
    if (element.name_ != kCsvItemNo) {
        LoggerLog::Debug(kTag, "not exists tag " + kCsvItemNo + " " + element.name_);
        return nullptr;
    }
    const std::string no_text = element.GetAttribute(kCsvNo);
    if (no_text.empty()) return nullptr;
    std::int32_t error = 0;
    const std::int32_t no = StringUtil::ToIntWithBase(no_text, &error, 10);
    // Both limits are allowed: 1 and 100 pass, while 0 and 101 give null, as does text that fails
    // to parse as decimal.
    if (error != 0 || no < kNoMin || no > kNoMax) {
        LoggerLog::Debug(kTag, kCsvNo + " value is out of range[" + std::to_string(kNoMin) + "-" +
                                   std::to_string(kNoMax) + "]." + no_text);
        return nullptr;
    }
    std::string value_id;
    std::string branch_no;
    for (const auto& child : *element.children_) {
        if (!child) continue;
        LoggerLog::Verbose(
            kTag, "ZelSetting.xml " + kCsvItemNo + "[" + no_text + "] " + child->name_ + "[" + child->value_ + "]");
        // Children may come in either order and other names are skipped; of two with the same name
        // the later wins, even if it is empty.
        if (child->name_ == kCsvValueId) value_id = child->value_;
        if (child->name_ == kCsvBranchNo) branch_no = child->value_;
    }
    // A missing child leaves its string empty, so it is refused just like one with no text.
    if (value_id.empty() || branch_no.empty()) return nullptr;
    return std::make_shared<XmlDataItemNo>(no, value_id, branch_no);
}

std::int32_t XmlDataItemNo::GetNo() const { return no_; }

const std::string& XmlDataItemNo::GetValueId() const { return value_id_; }

const std::string& XmlDataItemNo::GetBranchNo() const { return branch_no_; }

}  // namespace orvf
