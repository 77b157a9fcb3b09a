/*
 * Turns the logger's data into requests ready for sending, one builder per kind of message. A
 * builder gathers its data into an element tree; Build then takes the next id, has
 * PVXMLDocumentFactory make the document, and wraps it in a SendRequestCommand and a new
 * ServerSendCommandRequest. CreateReplaceConfig does these steps itself because it supplies its
 * own ids. Some builders read more than their arguments, such as package versions, the clock or a
 * file, and CreateSettingEditEndForLogger also deletes stored history. Nothing is sent here: the
 * document's text is asked for later, when the request executes.
 */
#include "upload/ServerSendCommandRequestCreator.h"

#include <atomic>
#include <map>

#include <Poco/AutoPtr.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>

#include "database/OCHistoryDatabase.h"
#include "database/ORHistoryDatabase.h"
#include "devicedef/DeviceOperationFactory.h"
#include "foundation/LoggerLog.h"
#include "foundation/PackageVersionUtil.h"
#include "foundation/TimeStamp.h"
#include "foundation/XmlNode.h"
#include "message/ErrorRecordElement.h"
#include "upload/ListDataElement.h"
#include "upload/ListOCHistoryDataElement.h"
#include "upload/ListORHistoryDataElement.h"
#include "upload/ListOcScheduleDataElement.h"
#include "upload/PVXMLDocument.h"
#include "upload/PVXMLDocumentFactory.h"
#include "upload/RecordDataElement.h"
#include "upload/RequestDataElement.h"
#include "upload/RequestXmlNodeDataElement.h"
#include "upload/ScheduleDataElement.h"
#include "upload/SendRequestCommand.h"
#include "upload/ServerSendCommandRequest.h"
#include "upload/SimpleElement.h"
#include "upload/SunSummaryCreator.h"
#include "upload/SunSummaryDataElement.h"
#include "upload/XmlNodeDataElement.h"
#include "settings/SystemSettingXmlManager.h"

namespace orvf {

namespace {

// Kept in memory only, so numbering begins at 1 again with each start of the process.
std::atomic<unsigned long> g_next_request_id{1};

const std::string kTag = "SvrSndCmdRqCtr";

// An owned copy of a shared tree.
std::unique_ptr<XmlNode> CopyTree(const XmlNode& tree) {
    // The copy goes through a temporary DOM document: the tree is written into it as an element,
    // and a new XmlNode is made from that element. The document and element are held here only
    // until the return.
    Poco::AutoPtr<Poco::XML::Document> document = new Poco::XML::Document;
    Poco::AutoPtr<Poco::XML::Element> element = tree.ToDomElement(document);
    return std::make_unique<XmlNode>(nullptr, element.get());
}

// requestData holding the one element.
std::shared_ptr<PVXMLElement> RequestData(const std::shared_ptr<PVXMLElement>& child) {
    auto data = std::make_shared<RequestDataElement>();
    data->AddChild(child);
    return data;
}

}  // namespace

// fetch_add returns the value before the increment: with the counter at 1 the caller gets 1 and
// the next one 2, and two threads cannot draw the same id.
unsigned long ServerSendCommandRequestCreator::TakeRequestId() { return g_next_request_id.fetch_add(1); }

void ServerSendCommandRequestCreator::ResetRequestIdForTest() { g_next_request_id.store(1); }

ServerSendCommandRequest* ServerSendCommandRequestCreator::Build(const std::string& command_name,
                                                                 const std::shared_ptr<PVXMLElement>& data) {
    // The id is used up from here on: if making the document throws, the number is skipped, not
    // given out again. Builders that may have nothing to send therefore check before they call
    // Build.
    const std::string id = std::to_string(TakeRequestId());
    std::unique_ptr<PVXMLDocument> document =
        PVXMLDocumentFactory::CreateCommandRequestDocument(id, command_name, data);
    // Smart pointers own the document and the command until the request has taken them over, so an
    // exception on the way leaks neither. Only the finished request leaves as a raw pointer.
    std::unique_ptr<SendReplyCommand> command(new SendRequestCommand(std::move(document)));
    return new ServerSendCommandRequest(std::move(command));
}

// Shared by the log, measurement, error and output contact builders, which differ only in the
// command name and the records. An empty list is not treated specially: it still takes an id and
// yields a request.
ServerSendCommandRequest* ServerSendCommandRequestCreator::BuildWrapped(const std::string& command_name,
                                                                        const ElementList& records) {
    auto data = std::make_shared<RequestDataElement>();
    data->AddChild(std::shared_ptr<PVXMLElement>(SunSummaryCreator::Create(records)));
    return Build(command_name, data);
}

ServerSendCommandRequest* ServerSendCommandRequestCreator::CreateReceiveLog(const ElementList& records) {
    return BuildWrapped("ReceiveLog", records);
}

ServerSendCommandRequest* ServerSendCommandRequestCreator::CreateReceiveMeasurementData(const ElementList& records) {
    return BuildWrapped("ReceiveMeasurementData", records);
}

ServerSendCommandRequest* ServerSendCommandRequestCreator::CreateReceiveErrorList(const ElementList& records) {
    return BuildWrapped("ReceiveError", records);
}

ServerSendCommandRequest* ServerSendCommandRequestCreator::CreateReceiveError(
    const std::string& physical_id, const std::string& level, const std::string& error_code,
    std::unique_ptr<TimeStamp> time, const std::string& device_name, const std::string& device_number) {
    // The time is handed over as a raw pointer with release(), and this method does not test it
    // for null. The result has the same shape as a CreateReceiveErrorList call with a single
    // record.
    const ElementList records{std::make_shared<ErrorRecordElement>(physical_id, level, error_code, time.release(),
                                                                   device_name, device_number, 1)};
    return BuildWrapped("ReceiveError", records);
}

ServerSendCommandRequest* ServerSendCommandRequestCreator::CreateOutputContactChanged(const ElementList& records) {
    return BuildWrapped("OutputContactChanged", records);
}

ServerSendCommandRequest* ServerSendCommandRequestCreator::CreateReceiveConfig(std::unique_ptr<XmlNode> tree) {
    // Tested before Build, which would take an id for a document with nothing in it.
    if (!tree) return nullptr;
    return Build("ReceiveConfig", std::make_shared<RequestXmlNodeDataElement>(std::move(tree)));
}

ServerSendCommandRequest* ServerSendCommandRequestCreator::CreateReplaceConfig(const std::string& plant_id,
                                                                               const std::string& logger_id,
                                                                               const std::string& logger_serial) {
    // The position number tells the three records apart, so this order is part of the message:
    // plant 1, logger 2, serial 3.
    auto data = std::make_shared<RequestDataElement>();
    data->AddChild(std::make_shared<RecordDataElement>(plant_id, 1));
    data->AddChild(std::make_shared<RecordDataElement>(logger_id, 2));
    data->AddChild(std::make_shared<RecordDataElement>(logger_serial, 3));
    const std::string id = std::to_string(TakeRequestId());
    // Build cannot be used, as it passes no ids of its own choosing. Mind the order: the factory
    // takes the logger id before the plant id, the reverse of this method's parameters, and as
    // both are strings a swap would still compile.
    std::unique_ptr<PVXMLDocument> document =
        PVXMLDocumentFactory::CreateCommandRequestDocumentWithIds(id, logger_id, plant_id, "ReplaceConfig", data);
    std::unique_ptr<SendReplyCommand> command(new SendRequestCommand(std::move(document)));
    return new ServerSendCommandRequest(std::move(command));
}

ServerSendCommandRequest* ServerSendCommandRequestCreator::CreateRelocateDevice(std::unique_ptr<XmlNode> tree) {
    if (!tree) return nullptr;
    // Uses XmlNodeDataElement, where CreateReceiveConfig uses RequestXmlNodeDataElement: here the
    // tree is itself the data element and gets no requestData around it.
    return Build("RelocateDevice", std::make_shared<XmlNodeDataElement>(std::move(tree)));
}

ServerSendCommandRequest* ServerSendCommandRequestCreator::CreateRelocateDeviceList(
    const std::vector<std::string>& texts) {
    auto data = std::make_shared<RequestDataElement>();
    // Numbers follow the order of the texts from 1: for {"a", "b"}, "a" gets 1 and "b" gets 2. An
    // empty vector still gives a request, with an empty requestData.
    int index = 1;
    for (const std::string& text : texts) {
        data->AddChild(std::make_shared<ListDataElement>(text, "", index++));
    }
    return Build("RelocateDevice", data);
}

ServerSendCommandRequest* ServerSendCommandRequestCreator::CreateUpdateApplicationResponse(const std::string& status,
                                                                                           const std::string& id,
                                                                                           const std::string& detail) {
    std::map<std::string, std::string> versions;
    // A failed lookup only means no package records.
    (void)PackageVersionUtil::GetPackageVersions(versions);

    auto data = std::make_shared<RequestDataElement>();
    int index = 1;
    // The map is sorted by name, so the numbering follows the names and not the order of lookup.
    // With b at 2.0 and a at 1.1, record 1 holds 1.1 with the name a, and record 2 holds 2.0 with
    // the name b.
    for (const auto& version : versions) {
        auto record = std::make_shared<RecordDataElement>(version.second, index++);
        record->SetAttribute("name", version.first);
        data->AddChild(record);
    }
    // Status and detail are added after the packages and take no index. Both are present even when
    // no version was found.
    auto status_element = std::make_shared<SimpleElement>("status", status);
    status_element->SetAttribute("id", id);
    data->AddChild(status_element);
    data->AddChild(std::make_shared<SimpleElement>("detail", detail));
    return Build("UpdateApplicationResponse", data);
}

ServerSendCommandRequest* ServerSendCommandRequestCreator::CreateGetUseParticularThreshold() {
    auto data = std::make_shared<RequestDataElement>();
    // This is the time of building; a request that waits in the queue is sent with the older time.
    data->AddChild(std::make_shared<SimpleElement>("date", TimeStamp::Now()->ToString()));
    return Build("GetUseParticularThreshold", data);
}

ServerSendCommandRequest* ServerSendCommandRequestCreator::CreateSendLoggerAlertMail(
    const std::string& error_level, std::unique_ptr<TimeStamp> time, const std::string& error_code,
    const std::string& error_description, const std::string& pcs_name, const std::string& device_name,
    const std::string& contact_number, const std::string& contact_name) {
    // Has to come before the array below, which dereferences the time. It also comes before Build,
    // so a refused call uses up no id.
    if (!time) throw Poco::InvalidArgumentException("alert mail without a time");
    // The place in this array becomes the record number: error_level is 1, the time 2, error_code
    // 3, and so on to contact_name at 8. Inserting or moving an entry renumbers those after it.
    const std::string texts[] = {error_level, time->ToString(), error_code,     error_description,
                                 pcs_name,    device_name,      contact_number, contact_name};
    auto data = std::make_shared<RequestDataElement>();
    int index = 1;
    for (const std::string& text : texts) {
        data->AddChild(std::make_shared<RecordDataElement>(text, index++));
    }
    return Build("SendLoggerAlertMail", data);
}

ServerSendCommandRequest* ServerSendCommandRequestCreator::CreateGetDeviceConfigList() {
    // The data element is passed even though it has no children; the command name alone carries
    // the question.
    return Build("GetDeviceConfigList", std::make_shared<RequestDataElement>());
}

ServerSendCommandRequest* ServerSendCommandRequestCreator::CreateUpdateOutputControlSchedule(
    const std::string& date, const ScheduleList& entries) {
    auto list = std::make_shared<ListOcScheduleDataElement>();
    // The date belongs to the list as a whole and each entry adds only its rate and time, in that
    // argument order. Without entries the request still goes out with a dated, empty list.
    list->SetAttribute("date", date);
    for (const OutputControlScheduleData& entry : entries) {
        list->AddChild(std::make_shared<ScheduleDataElement>(std::to_string(entry.controlRate), entry.time.ToString()));
    }
    return Build("UpdateOutputControlSchedule", RequestData(list));
}

ServerSendCommandRequest* ServerSendCommandRequestCreator::CreateSettingEditEndForLogger() {
    // Loaded first because the deletions below cannot be undone: without the default settings the
    // method returns with both histories untouched.
    std::unique_ptr<XmlNode> tree = SystemSettingXmlManager::GetInstance()->LoadDefaultSystemSettingXmlNode();
    if (!tree) return nullptr;
    // A failed deletion is only logged, and neither failure keeps the other deletion or the
    // request from going ahead.
    if (!OCHistoryDatabase::GetInstance()->DeleteAllOCHistory()) LoggerLog::Debug(kTag, "Del OCtl His fail.");
    if (!ORHistoryDatabase::GetInstance()->DeleteAllORHistory()) {
        LoggerLog::Debug(kTag, "Del OVGR,UPR,RPR His fail.");
    }
    return Build("SettingEditEndForLogger", std::make_shared<RequestXmlNodeDataElement>(std::move(tree)));
}

ServerSendCommandRequest* ServerSendCommandRequestCreator::CreateUpdateOutputControlHistory(const OCHistoryList& rows) {
    // The row pointers are passed on without copying the rows. ServerSendManager hands in copies
    // of its own with null rows left out; another caller should not change the rows while the
    // request is being built.
    return Build("UpdateOutputControlHistory", RequestData(std::make_shared<ListOCHistoryDataElement>(rows)));
}

ServerSendCommandRequest* ServerSendCommandRequestCreator::CreateUpdateOvgrUprRprHistory(const ORHistoryList& rows) {
    return Build("UpdateOvgrUprRprHistory", RequestData(std::make_shared<ListORHistoryDataElement>(rows)));
}

ServerSendCommandRequest* ServerSendCommandRequestCreator::CreateUpdateDeviceConfig(const std::string& file_name) {
    const std::shared_ptr<XmlNode> tree = DeviceOperationFactory::GetInstance()->LoadDeviceXmlFile(file_name);
    if (!tree) return nullptr;
    // The loaded tree is held by a shared pointer and may have other holders, and BindRootPrefix
    // changes the tree it is called on. Binding the prefix on a private copy keeps that change out
    // of the shared one.
    std::unique_ptr<XmlNode> copy = CopyTree(*tree);
    copy->BindRootPrefix();
    return Build("UpdateDeviceConfig", std::make_shared<RequestXmlNodeDataElement>(std::move(copy)));
}

}  // namespace orvf
