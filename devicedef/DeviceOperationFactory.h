#pragma once

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Singleton.h"

namespace Poco {
namespace XML {
class Element;
}  // namespace XML
}  // namespace Poco

namespace orvf {

class DeviceOperation;
class XmlNode;

// The one entry to the device definition files of the DeviceXML folder:
// builds definitions from files, finds the file of a maker, model and
// version, and reads, writes, lists and deletes files for the commands and
// the device-file synchronisation.
//
// A definition file is parsed once: every device of that model gets the same
// read-only model (a handle carrying its own device key), so a plant of a
// hundred inverters of one type holds one model, not a hundred. The parsed
// models are kept by plain file name until ForgetParsedDefinitions, which
// the logging start calls so that a file replaced or deleted (by command or
// by the device-file synchronisation) is read afresh; a device still holding
// an old model keeps it alive until the device goes. Calls may run on
// several threads at once: a file asked for by several at the same time is
// parsed once, by the first, without the lock held; the others wait for it
// (bounded) and take its result. Searches by maker and model, listings and
// the raw tree reads always read the folder afresh.
//
// A file whose variables outnumber the daemon setting
// "DeviceDefinitionVariableMax" is refused with a warning.
//
// File names come from outside (settings, commands, the server): only plain
// names inside the folder are taken (not empty, no "/", not "." or "..", no
// NUL). Files are read with the size limit of the XML trees and parsed with
// namespace prefixes kept and without loading any external entity; a file
// is written whole through the atomic replacement.
class DeviceOperationFactory {
public:
    virtual ~DeviceOperationFactory();

    static DeviceOperationFactory* GetInstance();
    static void ResetInstanceForTest();

    // The lggrdev:Devices tree of the file (no extension added), or null.
    std::shared_ptr<XmlNode> LoadDeviceXmlFile(const std::string& file_name) const;
    // The same for an ECHONET Lite definition (root
    // lggrdev:EchonetLiteDevices), which shares the folder.
    std::shared_ptr<XmlNode> LoadEchonetDeviceXmlFile(const std::string& file_name) const;
    // The definition of the file, carrying the device key; ".xml" is
    // appended to the name when add_extension is set.
    std::shared_ptr<DeviceOperation> CreateDevOpeFromFile(const std::string& device_key, const std::string& file_name,
                                                          bool add_extension) const;
    // The definition of the first file (in listing order) whose maker and
    // model match (and version, when given); null when that file gives none.
    std::shared_ptr<DeviceOperation> GetDevOpe(const std::string& manufacturer, const std::string& model,
                                               const std::string& version) const;
    // Appends one definition per matching file that gives one; with model
    // and version both empty every file of the maker matches.
    void GetDevOpeList(std::vector<std::shared_ptr<DeviceOperation>>& list, const std::string& manufacturer,
                       const std::string& model, const std::string& version) const;
    // Writes the element as a file of its own under the node's "FileName"
    // (a plain file name), as InstallDevXml puts a file in place: what was
    // written must read back as a definition before it replaces the old
    // file, else the old file stays. A model parsed before stays in use
    // until ForgetParsedDefinitions (the next logging start).
    bool WriteDevXml(const XmlNode& node, Poco::XML::Element* element) const;
    // The same for an ECHONET Lite definition element: written when it
    // reads back as a lggrdev:EchonetLiteDevices file whose first element
    // is its lggrdev:Device.
    bool WriteEchonetDevXml(const XmlNode& node, Poco::XML::Element* element) const;
    bool DeleteDevXml(const std::string& file_name) const;
    // Puts a definition file that came from outside (the device-file
    // download) in place under its plain name: the bytes go through the
    // atomic replacement and are parsed back from the temporary file as a
    // definition before the rename, so a file that gives no definition
    // leaves the old one as it was. The next ask for that name reads the new
    // file.
    bool InstallDevXml(const std::string& file_name, const std::string& bytes) const;
    // The tree of the definition file at the path when its root element has
    // that name, else null; read with the size limit of the XML trees and
    // parsed without external entities. Throws the framework's exceptions
    // (or the standard ones) when the file cannot be read or parsed: each
    // caller logs the failure in its own words.
    static std::shared_ptr<XmlNode> ReadTree(const std::string& path, const std::string& root_name);
    // The names that end in ".xml" (case counts), in listing order.
    std::vector<std::string> GetDevXmlList() const;

    // Drops every parsed model kept: the next ask reads its file again.
    void ForgetParsedDefinitions();
    // The number of parsed models kept.
    std::size_t GetParsedDefinitionCount() const;

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    DeviceOperationFactory();

    std::shared_ptr<DeviceOperation> CreateDevOpe(const std::string& device_key, const std::string& file_name) const;
    // The tree of the file when its root element has that name, or null.
    std::shared_ptr<XmlNode> LoadTree(const std::string& caller, const std::string& file_name,
                                      const std::string& root_name) const;
    // The element written to the file its node names, through Install.
    bool WriteDefinition(const std::string& caller, const XmlNode& node, Poco::XML::Element* element,
                         bool echonet) const;
    // Atomic replacement of the file, checked before the rename: as a
    // definition, or as an ECHONET Lite definition. forget: the model
    // parsed from the old file is dropped at once.
    bool Install(const std::string& caller, const std::string& file_name, const std::string& bytes, bool echonet,
                 bool forget) const;
    // Parses the file into a new model, or null.
    std::shared_ptr<DeviceOperation> ParseDevOpe(const std::string& device_key, const std::string& file_name,
                                                 const std::string& path) const;
    // Every file of the folder that matches, in listing order; unreadable
    // files are logged and skipped. first_only stops at the first match.
    std::vector<std::string> FindFiles(const std::string& caller, const std::string& manufacturer,
                                       const std::string& model, const std::string& version, bool first_only) const;
    // The folder's path of a plain file name; empty (with a warning naming
    // the caller) for any other name.
    static std::string PathOf(const std::string& caller, const std::string& file_name);

    using ParsedModel = std::shared_future<std::shared_ptr<DeviceOperation>>;

    mutable std::mutex mutex_;
    // By plain file name: a parse done or under way.
    mutable std::map<std::string, ParsedModel> parsed_;
};

}  // namespace orvf
