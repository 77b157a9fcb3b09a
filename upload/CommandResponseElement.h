#pragma once

#include <string>

#include "message/PVXMLElement.h"

namespace orvf {

// Root of a reply document: the id of the command answered.
class CommandResponseElement : public PVXMLElement {
public:
    explicit CommandResponseElement(const std::string& id);
    ~CommandResponseElement() override;

    std::string TagName() const override;
    void SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const override;

private:
    std::string id_;
};

}  // namespace orvf
