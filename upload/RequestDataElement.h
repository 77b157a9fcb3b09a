#pragma once

#include <string>

#include "message/PVXMLElement.h"

namespace orvf {

// The data element of a request that carries records.
class RequestDataElement : public PVXMLElement {
public:
    RequestDataElement();
    ~RequestDataElement() override;

    std::string TagName() const override;
};

}  // namespace orvf
