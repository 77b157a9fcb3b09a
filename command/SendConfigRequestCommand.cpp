/*
 * Loads the settings tree anew for each request and wraps it as the data of a success reply. A
 * tree that cannot be loaded gives 500.
 */
#include "command/SendConfigRequestCommand.h"

#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/XmlNode.h"
#include "settings/SystemSettingXmlManager.h"
#include "upload/ResponseDataXmlElement.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

namespace {

const char kTag[] = "SndCfgRqCmd";

}  // namespace

SendConfigRequestCommand::SendConfigRequestCommand(const std::string& id, const std::string& command_name,
                                                   Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

SendConfigRequestCommand::~SendConfigRequestCommand() = default;

std::shared_ptr<SendReplyCommand> SendConfigRequestCommand::Execute() {
    std::unique_ptr<XmlNode> tree = SystemSettingXmlManager::GetInstance()->LoadCurrentSystemSettingXmlNode();
    if (!tree) {
        LoggerLog::Debug(kTag, "Read SystemSetting.xml fail.");
        return CreateErrorReply(kStatusCode500, "Read SystemSetting.xml failed.");
    }
    // Ownership moves from the local pointer into the element, so the tree lives as long as the
    // reply needs it and tree is null afterwards.
    return CreateSuccessReply(std::make_shared<ResponseDataXmlElement>(std::move(tree)));
}

}  // namespace orvf
