#pragma once

#include <memory>
#include <string>

namespace orvf {

class CommandDetailElement;
class PVXMLDocument;
class PVXMLElement;

// Assembles the two document shapes: commandRequest (what the logger asks
// the server) and commandResponse (the answer to a command).
class PVXMLDocumentFactory {
public:
    PVXMLDocumentFactory() = delete;

    // commandRequest with id and the plant settings' loggerId and plantId
    // ("" when the settings have no logger attributes), then `command` and
    // the data element. Without data neither child is added.
    static std::unique_ptr<PVXMLDocument> CreateCommandRequestDocument(const std::string& id,
                                                                       const std::string& command_name,
                                                                       const std::shared_ptr<PVXMLElement>& data);
    // The same with the two ids given.
    static std::unique_ptr<PVXMLDocument> CreateCommandRequestDocumentWithIds(
        const std::string& id, const std::string& logger_id, const std::string& plant_id,
        const std::string& command_name, const std::shared_ptr<PVXMLElement>& data);
    // commandResponse with id: `status`, then detail and data when given.
    static std::unique_ptr<PVXMLDocument> CreateCommandResponseDocument(
        bool result, const std::string& id, const std::shared_ptr<CommandDetailElement>& detail,
        const std::shared_ptr<PVXMLElement>& data);
};

}  // namespace orvf
