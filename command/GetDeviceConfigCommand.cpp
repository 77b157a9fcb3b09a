/*
 * Looks up a device definition by the name in parameter "1" and sends its XML tree back. Execute
 * tries the general definitions first and the ECHONET ones second, then rebuilds the tree in a
 * fresh DOM document for the reply.
 */
#include "command/GetDeviceConfigCommand.h"

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>

#include "devicedef/DeviceOperationFactory.h"
#include "foundation/Constants.h"
#include "foundation/XmlNode.h"
#include "upload/ResponseDataXmlElement.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

GetDeviceConfigCommand::GetDeviceConfigCommand(const std::string& id, const std::string& command_name,
                                               Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

GetDeviceConfigCommand::~GetDeviceConfigCommand() = default;

std::shared_ptr<SendReplyCommand> GetDeviceConfigCommand::Execute() {
    const std::string name = Parameter(GetParameters(), "1");
    const DeviceOperationFactory* factory = DeviceOperationFactory::GetInstance();
    std::shared_ptr<XmlNode> tree = factory->LoadDeviceXmlFile(name);
    // Reached only when the first lookup gave nothing, so a name known to both is answered from
    // the first.
    if (!tree) tree = factory->LoadEchonetDeviceXmlFile(name);
    if (!tree) return CreateErrorReply(kStatusCode500, "Could not read file. [" + name + "]");
    // The reply takes a copy of its own, its prefix bound so that it reads
    // as the file did.
    Poco::AutoPtr<Poco::XML::Document> document = new Poco::XML::Document;
    // The element is created for this document, so the document has to exist first; both are
    // released when Execute returns.
    Poco::AutoPtr<Poco::XML::Element> element = tree->ToDomElement(document);
    auto copy = std::make_unique<XmlNode>(nullptr, element.get());
    copy->BindRootPrefix();
    return CreateSuccessReply(std::make_shared<ResponseDataXmlElement>(std::move(copy)));
}

}  // namespace orvf
