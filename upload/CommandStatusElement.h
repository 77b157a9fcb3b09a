#pragma once

#include <string>

#include "message/PVXMLElement.h"

namespace orvf {

// Outcome of a command: "SUCCESS" or "FAILURE".
class CommandStatusElement : public PVXMLElement {
public:
    explicit CommandStatusElement(bool result);
    ~CommandStatusElement() override;

    std::string TagName() const override;
    std::string Text() const override;

private:
    bool result_ = false;
};

}  // namespace orvf
