#pragma once

#include <map>
#include <memory>
#include <string>

namespace Poco {
namespace XML {
class Element;
}  // namespace XML
}  // namespace Poco

namespace orvf {

class PVXMLElement;
class SendReplyCommand;

// One received command: its id, its name and the request's `requestData`
// element. Every command class derives from it with this constructor shape;
// the executor makes one object per request and drops it afterwards.
class ReceiveRequestCommand {
public:
    using Parameters = std::map<std::string, std::string>;

    // request_data belongs to the executor's parsed document and is valid
    // only while the executor's call runs; null when the request has none.
    ReceiveRequestCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    virtual ~ReceiveRequestCommand();

    ReceiveRequestCommand(const ReceiveRequestCommand&) = delete;
    ReceiveRequestCommand& operator=(const ReceiveRequestCommand&) = delete;

    // The reply; the base has none.
    virtual std::shared_ptr<SendReplyCommand> Execute();

    // A FAILURE reply with this command's id and a detail of code and message.
    std::shared_ptr<SendReplyCommand> CreateErrorReply(const std::string& code, const std::string& message) const;
    // A FAILURE reply with this command's id and neither detail nor data.
    std::shared_ptr<SendReplyCommand> CreateBareFailureReply() const;
    // A SUCCESS reply with this command's id and the data element, if any.
    std::shared_ptr<SendReplyCommand> CreateSuccessReply(const std::shared_ptr<PVXMLElement>& data = nullptr) const;
    // A SUCCESS reply whose data is one record x="1" holding the text.
    std::shared_ptr<SendReplyCommand> CreateSingleRecordReply(const std::string& text) const;

    // The parameters by their number "x" (as text, exactly as sent): the
    // last text directly inside each child of requestData; a later child with
    // the same number wins. Empty without requestData. Texts are cleaned
    // (TextCleaner) as they enter.
    Parameters GetParameters() const;
    // One parameter; "" when absent.
    static std::string Parameter(const Parameters& parameters, const std::string& number);

    const std::string& GetId() const { return id_; }
    const std::string& GetCommandName() const { return command_name_; }

protected:
    std::string id_;
    std::string command_name_;
    Poco::XML::Element* request_data_ = nullptr;
};

}  // namespace orvf
