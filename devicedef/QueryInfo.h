#pragma once

#include "devicedef/FrameLayout.h"

namespace orvf {

// One lggrdev:QueryInfo: the fields of a request frame, first field first.
//
// Stand-in: this holds the layout; writing the request frame comes
// with the frame rules.
class QueryInfo : public FrameLayout {
public:
    using FrameLayout::FrameLayout;
    ~QueryInfo() override;

    // Null for another element or without "Name" or a decimal "QueryId".
    static std::shared_ptr<QueryInfo> Create(const XmlNode& element);

    std::int32_t GetQueryId() const;
};

}  // namespace orvf
