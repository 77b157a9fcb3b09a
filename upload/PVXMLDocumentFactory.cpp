/*
 * Puts together the element trees of requests and responses and wraps each in a document that the
 * caller owns. The root is built first, its children are added in message order, and then the root
 * is moved into the PVXMLDocument. The data and detail elements are shared with the caller, not
 * copied here.
 */
#include "upload/PVXMLDocumentFactory.h"

#include "settings/SystemSettingXmlManager.h"
#include "upload/CommandDetailElement.h"
#include "upload/CommandElement.h"
#include "upload/CommandRequestElement.h"
#include "upload/CommandResponseElement.h"
#include "upload/CommandStatusElement.h"
#include "upload/PVXMLDocument.h"
#include "message/PVXMLElement.h"

namespace orvf {

std::unique_ptr<PVXMLDocument> PVXMLDocumentFactory::CreateCommandRequestDocument(
    const std::string& id, const std::string& command_name, const std::shared_ptr<PVXMLElement>& data) {
    // The ids are read from the settings on each call, not kept by the factory.
    SystemSettingXmlManager* settings = SystemSettingXmlManager::GetInstance();
    return CreateCommandRequestDocumentWithIds(id, settings->GetLoggerId(), settings->GetPlantId(), command_name, data);
}

std::unique_ptr<PVXMLDocument> PVXMLDocumentFactory::CreateCommandRequestDocumentWithIds(
    const std::string& id, const std::string& logger_id, const std::string& plant_id, const std::string& command_name,
    const std::shared_ptr<PVXMLElement>& data) {
    std::unique_ptr<PVXMLElement> root(new CommandRequestElement(id, logger_id, plant_id));
    // The command name depends on the data: with a null data pointer command_name is ignored and
    // the request consists of the root alone.
    if (data) {
        root->AddChild(std::make_shared<CommandElement>(command_name));
        root->AddChild(data);
    }
    return std::unique_ptr<PVXMLDocument>(new PVXMLDocument(std::move(root)));
}

std::unique_ptr<PVXMLDocument> PVXMLDocumentFactory::CreateCommandResponseDocument(
    bool result, const std::string& id, const std::shared_ptr<CommandDetailElement>& detail,
    const std::shared_ptr<PVXMLElement>& data) {
    std::unique_ptr<PVXMLElement> root(new CommandResponseElement(id));
    // The status is added before detail and data, which fixes its place as first child.
    root->AddChild(std::make_shared<CommandStatusElement>(result));
    root->AddChild(detail);
    root->AddChild(data);
    return std::unique_ptr<PVXMLDocument>(new PVXMLDocument(std::move(root)));
}

}  // namespace orvf
