#pragma once

#include <memory>
#include <string>

namespace Poco {
namespace XML {
class Element;
}  // namespace XML
}  // namespace Poco

namespace orvf {

class ReceiveRequestCommand;

// Turns the text of one commandRequest document into the text of its
// commandResponse: parses it, makes the command its name stands for, runs
// it and writes the reply. Made on the caller's stack for one request; holds
// nothing, takes no lock.
//
// The parser loads no external entity and refuses a document type
// declaration, so no entity is ever declared or expanded. Whatever a command
// throws is answered with the "400" failure (id "0") instead of reaching the
// HTTP server.
class ReceiveRequestCommandExecutor {
public:
    ReceiveRequestCommandExecutor() = default;
    virtual ~ReceiveRequestCommandExecutor();

    // The reply text; "" when the command answers with no document.
    std::string Execute(const std::string& request_text);

    // The command of that name (exact match) or, for an unknown name, a
    // FailedRequestCommand with code "400" and "command not found.".
    std::shared_ptr<ReceiveRequestCommand> CreateCommand(const std::string& id, const std::string& command_name,
                                                         Poco::XML::Element* request_data);

private:
    // The FAILURE reply with id "0", code "400" and the message.
    std::string FailureReply(const std::string& message);
};

}  // namespace orvf
