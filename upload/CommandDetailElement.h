#pragma once

#include <string>

#include "message/PVXMLElement.h"

namespace orvf {

// `detail` of a reply: a `code` and a `message` child, each only when its
// text is not empty.
class CommandDetailElement : public PVXMLElement {
public:
    CommandDetailElement(const std::string& code, const std::string& message);
    ~CommandDetailElement() override;

    std::string TagName() const override;

private:
    std::string code_;
    std::string message_;
};

}  // namespace orvf
