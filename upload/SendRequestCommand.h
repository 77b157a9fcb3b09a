/*
 * Gives outgoing requests a type of their own, while ownership and text output stay with
 * SendReplyCommand.
 */
#pragma once

#include <memory>

#include "upload/SendReplyCommand.h"

namespace orvf {

class PVXMLDocument;

// An outgoing commandRequest document.
class SendRequestCommand : public SendReplyCommand {
public:
    explicit SendRequestCommand(std::unique_ptr<PVXMLDocument> document);
    ~SendRequestCommand() override;
};

}  // namespace orvf
