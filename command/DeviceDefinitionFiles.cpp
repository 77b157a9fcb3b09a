/*
 * Links the settings, the definition writer and the logger core for the commands that handle
 * definition files. InUse reads the channel list, Write picks a writer by the element the request
 * carries, and RestartLogging stops and starts the core. None of them takes the lifecycle lock,
 * and Write does not restart logging, so both are left to the caller.
 */
#include "command/DeviceDefinitionFiles.h"

#include <Poco/DOM/Element.h>

#include "command/LoggerLifecycleControl.h"
#include "devicedef/DeviceOperationFactory.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/XmlNode.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/XmlDataChannelList.h"

namespace orvf {

std::set<std::string> DeviceDefinitionFiles::InUse() {
    const auto channels = SystemSettingXmlManager::GetInstance()->GetChannelList();
    return channels ? channels->GetDeviceSettingFileNames() : std::set<std::string>();
}

DeviceDefinitionFiles::WriteResult DeviceDefinitionFiles::Write(Poco::XML::Element* request_data, bool echonet_too) {
    if (request_data == nullptr) return WriteResult::kNoDefinition;
    const DeviceOperationFactory* factory = DeviceOperationFactory::GetInstance();
    // This element decides alone: when it is present, an ECHONET Lite element beside it is not
    // looked at, even if the writer refuses this one.
    if (Poco::XML::Element* devices = request_data->getChildElement(kDevSectionDevices)) {
        const XmlNode tree(nullptr, devices);
        return factory->WriteDevXml(tree, devices) ? WriteResult::kWritten : WriteResult::kRefused;
    }
    if (!echonet_too) return WriteResult::kNoDefinition;
    // getChildElement compares with the element's name, so the constant's first character is cut
    // off before the search.
    if (Poco::XML::Element* devices = request_data->getChildElement(kEnDevEchonetLiteDevices.substr(1))) {
        const XmlNode tree(nullptr, devices);
        return factory->WriteEchonetDevXml(tree, devices) ? WriteResult::kWritten : WriteResult::kRefused;
    }
    return WriteResult::kNoDefinition;
}

void DeviceDefinitionFiles::RestartLogging(const char* tag) {
    const auto control = LoggerLifecycleControl::Get();
    if (!control) {
        LoggerLog::Warning(tag, "No logger to control.");
        return;
    }
    control->StopLogging();
    control->StartLogging();
}

}  // namespace orvf
