#pragma once

#include <string>

#include "message/PVXMLElement.h"

namespace orvf {

// The data element of a reply that carries records.
class ResponseDataElement : public PVXMLElement {
public:
    ResponseDataElement();
    ~ResponseDataElement() override;

    std::string TagName() const override;
};

}  // namespace orvf
