#pragma once

#include <memory>
#include <string>

namespace orvf {

class PVXMLDocument;

// A message document ready to go: a commandResponse reply of the command
// handling, or (as SendRequestCommand) a commandRequest for the server.
class SendReplyCommand {
public:
    // Takes the document over.
    explicit SendReplyCommand(std::unique_ptr<PVXMLDocument> document);
    virtual ~SendReplyCommand();

    SendReplyCommand(const SendReplyCommand&) = delete;
    SendReplyCommand& operator=(const SendReplyCommand&) = delete;

    // The document's text; "" without a document. Exceptions of the
    // document's ToString pass to the caller.
    std::string ToString() const;

    const PVXMLDocument* GetDocument() const { return document_.get(); }

private:
    std::unique_ptr<PVXMLDocument> document_;
};

}  // namespace orvf
