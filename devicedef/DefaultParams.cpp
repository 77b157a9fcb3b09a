/*
 * Copies the text of known child elements into string members, using a table that pairs element
 * names with pointers to members; values are kept as text and not checked for being numbers.
 */
#include "devicedef/DefaultParams.h"

#include <utility>

#include "foundation/Constants.h"
#include "foundation/XmlNode.h"

namespace orvf {

DefaultParams::DefaultParams() = default;

DefaultParams::~DefaultParams() = default;

std::unique_ptr<DefaultParams> DefaultParams::Create(const XmlNode& element) {
    if (element.name_ != kDevInfoDefaultParams) return nullptr;
    auto params = std::make_unique<DefaultParams>();
    // A further parameter that is plain element text needs only a member and a row here.
    const std::pair<const std::string*, std::string DefaultParams::*> texts[] = {
        {&kDevInfoBaudRate, &DefaultParams::baud_rate_},
        {&kDevInfoDataBits, &DefaultParams::data_bits_},
        {&kDevInfoStopBits, &DefaultParams::stop_bits_},
        {&kDevInfoParity, &DefaultParams::parity_},
        {&kDevInfoDelimiterType, &DefaultParams::delimiter_type_},
        {&kDevInfoByteAfterDelimiter, &DefaultParams::byte_after_delimiter_},
        {&kDevInfoComTimeOutErrCode, &DefaultParams::com_time_out_err_code_},
        {&kDevInfoComInterval, &DefaultParams::com_interval_},
        {&kDevInfoEmergencyStopMode, &DefaultParams::emergency_stop_mode_},
    };
    for (const auto& child : *element.children_) {
        if (!child) continue;
        for (const auto& text : texts) {
            // The assignment is unconditional, so a later child with empty text clears an earlier
            // value.
            if (child->name_ == *text.first) (*params).*(text.second) = child->value_;
        }
        // The interval element fills two members, its text through the table and its grain here,
        // so both come from the same last element.
        if (child->name_ == kDevInfoComInterval) params->grain_ = child->GetAttribute(kDevInfoGrain);
    }
    return params;
}

}  // namespace orvf
