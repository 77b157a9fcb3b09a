/*
 * Lists the device definition names and marks those the settings use. Execute fetches the set of
 * used names once, then walks the factory's list and looks each name up in that set, so the reply
 * follows the factory's order.
 */
#include "command/GetDeviceConfigListCommand.h"

#include "command/DeviceDefinitionFiles.h"
#include "devicedef/DeviceOperationFactory.h"
#include "upload/RecordDataElement.h"
#include "upload/ResponseDataElement.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

GetDeviceConfigListCommand::GetDeviceConfigListCommand(const std::string& id, const std::string& command_name,
                                                       Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

GetDeviceConfigListCommand::~GetDeviceConfigListCommand() = default;

std::shared_ptr<SendReplyCommand> GetDeviceConfigListCommand::Execute() {
    const std::set<std::string> in_use = DeviceDefinitionFiles::InUse();
    auto data = std::make_shared<ResponseDataElement>();
    for (const std::string& name : DeviceOperationFactory::GetInstance()->GetDevXmlList()) {
        // Every record is number 1; "use" tells whether the settings name it.
        auto record = std::make_shared<RecordDataElement>(name, 1);
        // With "a.xml" and "b.xml" listed and only "b.xml" in use, the records carry use "0" and
        // "1". A used name that the factory does not list gets no record.
        record->SetAttribute("use", in_use.count(name) != 0 ? "1" : "0");
        data->AddChild(record);
    }
    return CreateSuccessReply(data);
}

}  // namespace orvf
