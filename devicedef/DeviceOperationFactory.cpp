/*
 * Turns the XML definition files of the device folder into shared DeviceOperation models, and
 * searches, lists, writes and deletes those files. CreateDevOpe keeps one future per file name in
 * parsed_: the first caller parses, later ones wait for its result, and each gets a handle with
 * its own key. The mutex covers only the access to that table, not the parsing. Searches by maker
 * and model read the files anew and then load the hits through the same table. Writes go through
 * Install, which lets a new file replace the old one only after it has been read back and checked.
 */
#include "devicedef/DeviceOperationFactory.h"

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Node.h>
#include <Poco/Exception.h>

#include <chrono>

#include "devicedef/DeviceDefinitionNames.h"
#include "devicedef/DeviceDefinitionReader.h"
#include "devicedef/DeviceOperation.h"
#include "foundation/AtomicFile.h"
#include "foundation/Constants.h"
#include "foundation/FileUtil.h"
#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"
#include "settings/LoggerSettingXmlManager.h"

namespace orvf {

namespace {

const std::string kTag = "DevOpeF";
const std::string kEncoding = "UTF-8";
const std::string kExtension = ".xml";
const std::string kAttrFileName = "FileName";
const std::string kAttrVersion = "Version";
// A waiter gives up on another thread's parse after this and parses itself;
// a parse takes well under a second even for the largest file allowed.
constexpr std::chrono::seconds kParseWait(60);

// The parsed file; throws the framework's exceptions, also for a file that
// cannot be read or is larger than the XML trees allow.
Poco::AutoPtr<Poco::XML::Document> ParseFile(const std::string& path) {
    std::string text;
    std::string failure;
    const AtomicFile::ReadResult read = AtomicFile::ReadLimited(path, XmlNode::kMaxFileSize, &text, &failure);
    // Told apart from other read failures only by the exception type; both end in the callers'
    // Poco::Exception handlers.
    if (read == AtomicFile::ReadResult::kTooLarge) throw Poco::DataFormatException("file too large", failure);
    if (read != AtomicFile::ReadResult::kOk) throw Poco::OpenFileException(path, failure);
    return XmlNode::ParseDocument(text.data(), text.size(), kEncoding);
}

Poco::XML::Element* ChildElement(Poco::XML::Element* parent, const std::string& name) {
    // Passing null through lets Matches chain its lookups and test only the last result.
    return parent == nullptr ? nullptr : parent->getChildElement(name);
}

// The first lggrdev:Device of a lggrdev:Devices document, or null.
Poco::XML::Element* FirstDevice(Poco::XML::Document& document) {
    Poco::XML::Element* root = document.documentElement();
    if (root == nullptr || root->nodeName() != kDevSectionDevices) return nullptr;
    return ChildElement(root, kDevDevice);
}

// The lggrdev:VariableInfo elements of the device's variable lists: the
// count is taken on the parsed document, before any variable is built.
std::size_t CountVariables(Poco::XML::Element* device) {
    // Adds up over all the property sections: two variable lists with 3 and 4 entries give 7. Text
    // nodes between the elements carry the name "#text" and so drop out at the name checks.
    std::size_t count = 0;
    for (Poco::XML::Node* section = device->firstChild(); section != nullptr; section = section->nextSibling()) {
        if (section->nodeType() != Poco::XML::Node::ELEMENT_NODE || section->nodeName() != kDevSectionProperties) {
            continue;
        }
        for (Poco::XML::Node* property = section->firstChild(); property != nullptr;
             property = property->nextSibling()) {
            if (property->nodeName() != kDevSectionProperty) continue;
            for (Poco::XML::Node* list = property->firstChild(); list != nullptr; list = list->nextSibling()) {
                if (list->nodeName() != kDevSectionVariables) continue;
                for (Poco::XML::Node* item = list->firstChild(); item != nullptr; item = item->nextSibling()) {
                    if (item->nodeType() == Poco::XML::Node::ELEMENT_NODE && item->nodeName() == kDevVariableInfo) {
                        ++count;
                    }
                }
            }
        }
    }
    return count;
}

bool Matches(Poco::XML::Document& document, const std::string& manufacturer, const std::string& model,
             const std::string& version, bool maker_only) {
    Poco::XML::Element* info = ChildElement(FirstDevice(document), kDevInfoDeviceInfo);
    Poco::XML::Element* maker = ChildElement(info, kDevInfoManufacturer);
    if (maker == nullptr || maker->innerText() != manufacturer) return false;
    // Enough when the search names neither model nor version; the model elements are then not
    // looked at.
    if (maker_only) return true;
    for (Poco::XML::Node* child = info->firstChild(); child != nullptr; child = child->nextSibling()) {
        if (child->nodeType() != Poco::XML::Node::ELEMENT_NODE || child->nodeName() != kDevInfoModel) continue;
        auto* element = static_cast<Poco::XML::Element*>(child);
        if (element->innerText() != model) continue;
        // An empty version accepts the model at any version. On a mismatch the loop goes on, as
        // the same model may be listed again: with versions "1" and "2" listed, a search for "2"
        // succeeds at the second element.
        if (version.empty() || element->getAttribute(kAttrVersion) == version) return true;
    }
    return false;
}

// The root element of an ECHONET Lite definition file.
const std::string& EchonetRootName() {
    // The name is the constant without its first character, built once at the first call and then
    // returned by reference.
    static const std::string name = kEnDevEchonetLiteDevices.substr(1);
    return name;
}

// Whether the file reads as an ECHONET Lite definition: that root, and
// lggrdev:Device its first element.
bool IsEchonetDefinition(const std::string& path) {
    try {
        Poco::AutoPtr<Poco::XML::Document> document = ParseFile(path);
        Poco::XML::Element* root = document->documentElement();
        if (root == nullptr || root->nodeName() != EchonetRootName()) return false;
        for (Poco::XML::Node* child = root->firstChild(); child != nullptr; child = child->nextSibling()) {
            // The first element decides; text and comment nodes before it are passed over, and a
            // root without elements falls through to false.
            if (child->nodeType() == Poco::XML::Node::ELEMENT_NODE) return child->nodeName() == kEnDevDevice;
        }
    } catch (const Poco::Exception& e) {
        LoggerLog::Warning(kTag, "ENDXML Load err. file name:[" + path + "] msg:[" + LogSafeText::Escape(e.displayText()) +
                                     "]");
    } catch (const std::exception& e) {
        LoggerLog::Warning(kTag, "ENDXML Load err. file name:[" + path + "] msg:[" + LogSafeText::Escape(e.what()) + "]");
    }
    return false;
}

}  // namespace

DeviceOperationFactory::DeviceOperationFactory() = default;

DeviceOperationFactory::~DeviceOperationFactory() = default;

DeviceOperationFactory* DeviceOperationFactory::GetInstance() { return Singleton<DeviceOperationFactory>::Get(); }

void DeviceOperationFactory::ResetInstanceForTest() { Singleton<DeviceOperationFactory>::Reset(); }

// Gives the full path of a definition file, or an empty string as the refusal of a name that is
// not plain. Callers have to test for empty before they use the path.
std::string DeviceOperationFactory::PathOf(const std::string& caller, const std::string& file_name) {
    if (!FileUtil::IsPlainFileName(file_name)) {
        LoggerLog::Warning(kTag, caller + " not a plain file name. file name:[" + LogSafeText::Escape(file_name) + "]");
        return std::string();
    }
    return FileUtil::GetDeviceXmlDirPath() + "/" + file_name;
}

std::shared_ptr<XmlNode> DeviceOperationFactory::LoadDeviceXmlFile(const std::string& file_name) const {
    return LoadTree("LoadDeviceXmlFile", file_name, kDevSectionDevices);
}

std::shared_ptr<XmlNode> DeviceOperationFactory::LoadEchonetDeviceXmlFile(const std::string& file_name) const {
    return LoadTree("LoadEchonetDeviceXmlFile", file_name, EchonetRootName());
}

// Lets the exceptions of ParseFile through for LoadTree to log; null stands for a document with
// another root.
std::shared_ptr<XmlNode> DeviceOperationFactory::ReadTree(const std::string& path, const std::string& root_name) {
    Poco::AutoPtr<Poco::XML::Document> document = ParseFile(path);
    Poco::XML::Element* root = document->documentElement();
    if (root == nullptr || root->nodeName() != root_name) return nullptr;
    return std::make_shared<XmlNode>(nullptr, root);
}

// Reads the file on every call, without the table of parsed models. A null result can mean a
// refused name, a file that failed to load or a different root element; the last is not logged.
std::shared_ptr<XmlNode> DeviceOperationFactory::LoadTree(const std::string& caller, const std::string& file_name,
                                                          const std::string& root_name) const {
    const std::string path = PathOf(caller, file_name);
    if (path.empty()) return nullptr;
    try {
        return ReadTree(path, root_name);
    } catch (const Poco::Exception& e) {
        LoggerLog::Warning(kTag, "DevXMl Load err. file name:[" + LogSafeText::Escape(file_name) + "] msg:[" +
                                     LogSafeText::Escape(e.displayText()) + "]");
    } catch (const std::exception& e) {
        LoggerLog::Warning(kTag, "DevXMl Load err. file name:[" + LogSafeText::Escape(file_name) + "] msg:[" +
                                     LogSafeText::Escape(e.what()) + "]");
    }
    return nullptr;
}

std::shared_ptr<DeviceOperation> DeviceOperationFactory::CreateDevOpeFromFile(const std::string& device_key,
                                                                              const std::string& file_name,
                                                                              bool add_extension) const {
    // The name with its extension is also the key of the parsed table, so "abc" with the extension
    // added and "abc.xml" without share one entry.
    return CreateDevOpe(device_key, add_extension ? file_name + kExtension : file_name);
}

std::shared_ptr<DeviceOperation> DeviceOperationFactory::CreateDevOpe(const std::string& device_key,
                                                                      const std::string& file_name) const {
    const std::string path = PathOf("CreateDevOpe", file_name);
    if (path.empty()) return nullptr;
    ParsedModel parsed;
    std::promise<std::shared_ptr<DeviceOperation>> promise;
    bool parse_here = false;
    {
        // Looking up and entering the future happen under one lock, so of several callers asking
        // for the same new file exactly one finds the slot free and parses.
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto it = parsed_.find(file_name);
        if (it != parsed_.end()) {
            parsed = it->second;
        } else {
            parsed = promise.get_future().share();
            parsed_.emplace(file_name, parsed);
            parse_here = true;
        }
    }
    std::shared_ptr<DeviceOperation> model;
    if (parse_here) {
        // Runs without the mutex, so a slow parse holds up only those who ask for the same file.
        model = ParseDevOpe(device_key, file_name, path);
        // Kept without a device key: every device gets a handle of its own
        // key on it, a search by maker and model the kept one itself.
        if (model && !model->GetDeviceKey().empty()) model = model->WithDeviceKey(std::string());
        // Set before a failed entry is removed: callers already waiting hold their own copy of the
        // future and get the null at once.
        promise.set_value(model);
        if (!model) {
            // A file that gives nothing is tried again at the next ask.
            const std::lock_guard<std::mutex> lock(mutex_);
            const auto it = parsed_.find(file_name);
            // The entry is looked up afresh, as it may have been dropped or replaced during the
            // parse. Only a finished entry holding null is removed; the zero wait keeps get() from
            // blocking under the mutex on a newer parse still running.
            if (it != parsed_.end() && it->second.valid() &&
                it->second.wait_for(std::chrono::seconds(0)) == std::future_status::ready && !it->second.get()) {
                parsed_.erase(it);
            }
        }
    } else if (parsed.wait_for(kParseWait) == std::future_status::ready) {
        // The parsing caller's outcome, null included; a waiter does not try again after a
        // failure.
        model = parsed.get();
    } else {
        LoggerLog::Warning(kTag, "CreateDevOpe: parse by another caller not done. file name:[" +
                                     LogSafeText::Escape(file_name) + "]");
        // This result is not put into the table; it serves this caller alone.
        model = ParseDevOpe(device_key, file_name, path);
    }
    if (!model) return nullptr;
    return model->GetDeviceKey() == device_key ? model : model->WithDeviceKey(device_key);
}

void DeviceOperationFactory::ForgetParsedDefinitions() {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Handles already given out keep their model alive, and callers waiting on a running parse
    // hold their own future, so clearing disturbs neither.
    parsed_.clear();
}

std::size_t DeviceOperationFactory::GetParsedDefinitionCount() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Counts parses still running as well, since their futures are entered before the work starts.
    return parsed_.size();
}

// Parses one file without touching the parsed table, which lets Install run it on a temporary
// file; file_name serves only a log line. Null covers a missing device element, too many variables
// and a failed read alike.
std::shared_ptr<DeviceOperation> DeviceOperationFactory::ParseDevOpe(const std::string& device_key,
                                                                     const std::string& file_name,
                                                                     const std::string& path) const {
    try {
        Poco::AutoPtr<Poco::XML::Document> document = ParseFile(path);
        Poco::XML::Element* device = FirstDevice(*document);
        if (device == nullptr) return nullptr;
        const std::size_t count = CountVariables(device);
        const std::int32_t max = LoggerSettingXmlManager::GetInstance()->GetDeviceDefinitionVariableMax();
        // The limit itself is still accepted: with a maximum of 500, 500 variables pass and 501
        // are refused. Checked before the XmlNode tree is built, so an oversized definition costs
        // no more than the document parse and the count.
        if (count > static_cast<std::size_t>(max)) {
            LoggerLog::Warning(kTag, "Too many variables. file:[" + LogSafeText::Escape(file_name) + "] count[" +
                                         std::to_string(count) + "] max[" + std::to_string(max) + "]");
            return nullptr;
        }
        const XmlNode tree(nullptr, device);
        return DeviceDefinitionReader::ReadDevice(device_key, tree);
    } catch (const Poco::Exception& e) {
        LoggerLog::Warning(kTag, "CreateDevOpe: dev xml Load err. file name:[" + LogSafeText::Escape(path) + "] msg:[" +
                                     LogSafeText::Escape(e.displayText()) + "]");
    } catch (const std::exception& e) {
        LoggerLog::Warning(kTag, "CreateDevOpe: dev xml Load err. file name:[" + LogSafeText::Escape(path) + "] msg:[" +
                                     LogSafeText::Escape(e.what()) + "]");
    }
    return nullptr;
}

std::vector<std::string> DeviceOperationFactory::FindFiles(const std::string& caller,
                                                           const std::string& manufacturer, const std::string& model,
                                                           const std::string& version, bool first_only) const {
    std::vector<std::string> found;
    const std::string folder = FileUtil::GetDeviceXmlDirPath();
    // A single-file search always compares the model, even an empty one; only a list search with
    // both texts empty settles for the maker.
    const bool maker_only = !first_only && model.empty() && version.empty();
    for (const std::string& name : FileUtil::ListFiles(folder)) {
        const std::string path = folder + "/" + name;
        try {
            Poco::AutoPtr<Poco::XML::Document> document = ParseFile(path);
            if (!Matches(*document, manufacturer, model, version, maker_only)) continue;
        } catch (const Poco::Exception& e) {
            LoggerLog::Warning(kTag, caller + " DevXML Load err. file name:[" + LogSafeText::Escape(path) + "] msg:[" +
                                         LogSafeText::Escape(e.displayText()) + "]");
            // One unreadable file is logged and skipped, so that it does not end the search.
            continue;
        } catch (const std::exception& e) {
            LoggerLog::Warning(kTag, caller + " DevXML Load err. file name:[" + LogSafeText::Escape(path) + "] msg:[" +
                                         LogSafeText::Escape(e.what()) + "]");
            continue;
        }
        found.push_back(name);
        if (first_only) break;
    }
    return found;
}

std::shared_ptr<DeviceOperation> DeviceOperationFactory::GetDevOpe(const std::string& manufacturer,
                                                                   const std::string& model,
                                                                   const std::string& version) const {
    // Only the first match in the order of ListFiles is loaded: null when nothing matches or when
    // that file gives no definition.
    const std::vector<std::string> files = FindFiles("GetDevOpe", manufacturer, model, version, true);
    if (files.empty()) return nullptr;
    return CreateDevOpeFromFile(std::string(), files.front(), false);
}

void DeviceOperationFactory::GetDevOpeList(std::vector<std::shared_ptr<DeviceOperation>>& list,
                                           const std::string& manufacturer, const std::string& model,
                                           const std::string& version) const {
    // Appends to the list without clearing it; a file that matches but gives no definition is left
    // out.
    for (const std::string& name : FindFiles("GetDevOpe", manufacturer, model, version, false)) {
        std::shared_ptr<DeviceOperation> definition = CreateDevOpeFromFile(std::string(), name, false);
        if (definition) list.push_back(definition);
    }
}

bool DeviceOperationFactory::WriteDevXml(const XmlNode& node, Poco::XML::Element* element) const {
    return WriteDefinition("WriteDevXml", node, element, false);
}

bool DeviceOperationFactory::WriteEchonetDevXml(const XmlNode& node, Poco::XML::Element* element) const {
    return WriteDefinition("WriteDeviceXml", node, element, true);
}

// Takes the target name from the attributes of node but the content from element. False without a
// name, with a name that is not plain, with a null element, or when the text cannot be made or
// Install refuses it.
bool DeviceOperationFactory::WriteDefinition(const std::string& caller, const XmlNode& node,
                                             Poco::XML::Element* element, bool echonet) const {
    const std::string file_name = node.GetAttribute(kAttrFileName);
    const std::string version = node.GetAttribute(kAttrVersion);
    if (file_name.empty()) {
        LoggerLog::Warning(kTag, caller + " FileName tag not found.");
        return false;
    }
    const std::string path = PathOf(caller, file_name);
    if (path.empty() || element == nullptr) return false;
    LoggerLog::Debug(kTag, "Write DevXml Version[" + LogSafeText::Escape(version) + "] Name[" + file_name + "]");
    std::string bytes;
    if (!XmlNode::NodeText(element, path, &bytes)) return false;
    return Install(caller, file_name, bytes, echonet, false);
}

bool DeviceOperationFactory::DeleteDevXml(const std::string& file_name) const {
    const std::string path = PathOf("DeleteDevXml", file_name);
    if (path.empty()) return false;
    return FileUtil::RemoveFile(path, false);
}

bool DeviceOperationFactory::InstallDevXml(const std::string& file_name, const std::string& bytes) const {
    return Install("InstallDevXml", file_name, bytes, false, true);
}

// Common end of all writes. The check below sees the temporary file before it takes the place of
// the target, and a refusal is logged with its reason and returned as false.
bool DeviceOperationFactory::Install(const std::string& caller, const std::string& file_name,
                                     const std::string& bytes, bool echonet, bool forget) const {
    const std::string path = PathOf(caller, file_name);
    if (path.empty()) return false;
    const std::string folder = FileUtil::GetDeviceXmlDirPath();
    if (!FileUtil::Exists(folder)) FileUtil::CreateDirectory(folder, true);
    // What was written is read back, not the bytes in memory: a short
    // write must not pass.
    const AtomicFile::Check check = [this, &file_name, echonet](const std::string& temp_path) -> std::string {
        // An empty string accepts the file, any other text is the reason for refusing it. ECHONET
        // Lite files are tested by root and first element only, others by a full parse whose
        // result is thrown away.
        if (echonet) return IsEchonetDefinition(temp_path) ? std::string() : "no ECHONET Lite device definition";
        return ParseDevOpe(std::string(), file_name, temp_path) ? std::string() : "no device definition";
    };
    std::string failure;
    if (AtomicFile::ReplaceChecked(path, bytes, 0644, check, &failure) != AtomicFile::Result::kOk) {
        LoggerLog::Warning(kTag, caller + " refused. file name:[" + LogSafeText::Escape(file_name) + "] [" + failure +
                                     "]");
        return false;
    }
    if (forget) {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Done only after the replace succeeded: the next CreateDevOpe of this name then parses
        // the new file, while handles given out before keep the old model.
        parsed_.erase(file_name);
    }
    return true;
}

std::vector<std::string> DeviceOperationFactory::GetDevXmlList() const {
    std::vector<std::string> names;
    for (const std::string& name : FileUtil::ListFiles(FileUtil::GetDeviceXmlDirPath())) {
        // Judged by name alone; the files are not opened, so a listed file need not hold a usable
        // definition.
        if (StringUtil::EndsWith(name, kExtension)) names.push_back(name);
    }
    return names;
}

}  // namespace orvf
