#pragma once

#include "devicedef/FrameLayout.h"

namespace orvf {

// One lggrdev:ResponseInfo: the fields of a reply frame, first field first.
//
// Stand-in: this holds the layout; cutting and checking a reply comes
// with the frame rules.
class ResponseInfo : public FrameLayout {
public:
    using FrameLayout::FrameLayout;
    ~ResponseInfo() override;

    // Null for another element or without "Name" or a decimal "ResponseId".
    static std::shared_ptr<ResponseInfo> Create(const XmlNode& element);

    std::int32_t GetResponseId() const;
};

}  // namespace orvf
