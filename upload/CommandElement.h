#pragma once

#include <string>

#include "message/PVXMLElement.h"

namespace orvf {

// The command name of a request document.
class CommandElement : public PVXMLElement {
public:
    explicit CommandElement(const std::string& command_name);
    ~CommandElement() override;

    std::string TagName() const override;
    std::string Text() const override;

private:
    std::string command_name_;
};

}  // namespace orvf
