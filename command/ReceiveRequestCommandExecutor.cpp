/*
 * Answers one request text with one reply text. Execute parses the document, takes id, name and
 * request data from fixed places, has CreateCommand look the name up in a table of factories and
 * runs the object it gets. An unknown name also becomes an object, so a failed lookup travels the
 * normal reply path and keeps the request's id. A request that can't be parsed, lacks its command
 * or id, or whose command throws ends in FailureReply instead, under id "0". The table is shared
 * between requests and doesn't change once built.
 */
#include "command/ReceiveRequestCommandExecutor.h"

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Node.h>
#include <Poco/Exception.h>
#include <Poco/XML/XMLException.h>

#include <exception>
#include <functional>
#include <unordered_map>

#include "command/AddDeviceRequestCommand.h"
#include "command/ControlPcsCollectivelyRequestCommand.h"
#include "command/DeleteDeviceConfigCommand.h"
#include "command/DeviceChangeRequestCommand.h"
#include "command/DeviceComConfirmRequestCommand.h"
#include "command/EditOutputControlParameterCommand.h"
#include "command/FailedRequestCommand.h"
#include "command/FinishConfigRequestCommand.h"
#include "command/GetDeviceCommunicationStateCommand.h"
#include "command/GetDeviceConfigCommand.h"
#include "command/GetDeviceConfigListCommand.h"
#include "command/GetDeviceConnectionInfoRequestCommand.h"
#include "command/GetDeviceSerialRequestCommand.h"
#include "command/GetEditStateRequestCommand.h"
#include "command/GetLatestContactInputState.h"
#include "command/GetLatestMeasurementAllData.h"
#include "command/GetLatestMeasurementData.h"
#include "command/GetLoggerStateRequestCommand.h"
#include "command/GetMeasurementDataCommand.h"
#include "command/LoggingStartRequestCommand.h"
#include "command/LoggingStopRequestCommand.h"
#include "command/NetworkResetRequestCommand.h"
#include "command/OutputControlPlantIdCheckCommand.h"
#include "command/ReceiveConfigRequestCommand.h"
#include "command/ReadFromEchonetDeviceCommand.h"
#include "command/ResetStorageBatteryCommand.h"
#include "command/RestartPcsRequestCommand.h"
#include "command/RestartRequestCommand.h"
#include "command/RestoreConfigRequestCommand.h"
#include "command/SaveFileRequestCommand.h"
#include "command/SendAlertMailCommand.h"
#include "command/SendConfigRequestCommand.h"
#include "command/SendDeviceCommand.h"
#include "command/SendDevicePurchaseMeterSettingCommand.h"
#include "command/SetDateRequestCommand.h"
#include "command/SettingEditEndRequestCommand.h"
#include "command/SettingEditStartRequestCommand.h"
#include "command/StartConfigRequestCommand.h"
#include "command/StopOrvalenLoggerCommand.h"
#include "command/TransferOutputControlScheduleCommand.h"
#include "command/UpdateApkRequestCommand.h"
#include "command/UpdateFixedScheduleCommand.h"
#include "command/UpdateLoggerRequestCommand.h"
#include "command/UpdateOutputControlScheduleCommand.h"
#include "command/UploadFileRequestCommand.h"
#include "command/UploadNormalLogRequestCommand.h"
#include "command/WriteToEchonetDeviceCommand.h"
#include "foundation/Constants.h"
#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"
#include "foundation/TextCleaner.h"
#include "foundation/XmlNode.h"
#include "upload/CommandDetailElement.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

namespace {

const char kTag[] = "RcvRqCmdExec";

// What a request may hold: far more than any command carries (a plant's
// settings or a device definition of a few thousand elements, tags of a few
// hundred bytes), little enough that a request at the body limit parses in
// about a second and in a few times its size of memory.
const XmlNode::Limits kRequestLimits{64 * 1024, 100000};

using Factory =
    std::function<std::shared_ptr<ReceiveRequestCommand>(const std::string&, const std::string&, Poco::XML::Element*)>;

// Wraps a command class's constructor as a Factory, so that classes of different types fit one
// table. A class without the three-argument constructor, or not derived from
// ReceiveRequestCommand, fails to compile at its table entry.
template <class Command>
Factory Make() {
    return [](const std::string& id, const std::string& name, Poco::XML::Element* data) {
        return std::make_shared<Command>(id, name, data);
    };
}

// The commands built so far; every other name is an unknown command.
const std::unordered_map<std::string, Factory>& CommandTable() {
    // Built on the first call and kept from then on; the language makes that construction happen
    // once even when threads race for it, and lookups in the const table need no lock. Keys have
    // to differ, since the map holds only one entry for a name. Three classes stand under two
    // names each: SendDevicePurchaseMeterSettingCommand, SendConfigRequestCommand and
    // AddDeviceRequestCommand.
    static const std::unordered_map<std::string, Factory> table{
        {kCommandRestart, Make<RestartRequestCommand>()},
        {kCommandUpdateLogger, Make<UpdateLoggerRequestCommand>()},
        {kCommandSaveFile, Make<SaveFileRequestCommand>()},
        {kCommandUploadFile, Make<UploadFileRequestCommand>()},
        {kCommandUploadNormalLog, Make<UploadNormalLogRequestCommand>()},
        {kCommandNetworkReset, Make<NetworkResetRequestCommand>()},
        {kCommandLoggingStartForLogger, Make<LoggingStartRequestCommand>()},
        {kCommandLoggingStopForLogger, Make<LoggingStopRequestCommand>()},
        {kCommandUpdateApkForLogger, Make<UpdateApkRequestCommand>()},
        {kCommandSetDateForLogger, Make<SetDateRequestCommand>()},
        {kCommandGetLoggerStateForLogger, Make<GetLoggerStateRequestCommand>()},
        {kCommandGetEditStateForLogger, Make<GetEditStateRequestCommand>()},
        {kCommandStopOrvalenLogger, Make<StopOrvalenLoggerCommand>()},
        {kCommandSendDeviceCommand, Make<SendDeviceCommand>()},
        {kCommandGetDeviceCommunicationState, Make<GetDeviceCommunicationStateCommand>()},
        {kCommandGetDeviceConnectionInfoForLogger, Make<GetDeviceConnectionInfoRequestCommand>()},
        {kCommandDeviceComConfirmForLogger, Make<DeviceComConfirmRequestCommand>()},
        {kCommandGetDeviceSerialForLogger, Make<GetDeviceSerialRequestCommand>()},
        {kCommandRestartPcs, Make<RestartPcsRequestCommand>()},
        {kCommandControlPcsCollectively, Make<ControlPcsCollectivelyRequestCommand>()},
        {kCommandWriteToEchonetDevice, Make<WriteToEchonetDeviceCommand>()},
        {kCommandReadFromEchonetDevice, Make<ReadFromEchonetDeviceCommand>()},
        {kCommandResetStorageBattery, Make<ResetStorageBatteryCommand>()},
        {kCommandSendDevicePurchaseMeterSettingCommand, Make<SendDevicePurchaseMeterSettingCommand>()},
        {kCommandSendDevicePurchaseMeterSettingSingleCommand, Make<SendDevicePurchaseMeterSettingCommand>()},
        {kCommandReceiveConfig, Make<ReceiveConfigRequestCommand>()},
        {kCommandSettingEditStartForLogger, Make<SettingEditStartRequestCommand>()},
        {kCommandSettingEditEndForLogger, Make<SettingEditEndRequestCommand>()},
        {kCommandStartConfig, Make<StartConfigRequestCommand>()},
        {kCommandFinishConfig, Make<FinishConfigRequestCommand>()},
        {kCommandSendConfig, Make<SendConfigRequestCommand>()},
        {kCommandSendConfigReadForLogger, Make<SendConfigRequestCommand>()},
        {kCommandRestoreConfigForLogger, Make<RestoreConfigRequestCommand>()},
        {kCommandDeviceChangeForLogger, Make<DeviceChangeRequestCommand>()},
        {kCommandAlertMailSendForLogger, Make<SendAlertMailCommand>()},
        {kCommandAddDeviceForLogger, Make<AddDeviceRequestCommand>()},
        {kCommandUpdateDeviceForLogger, Make<AddDeviceRequestCommand>()},
        {kCommandDeleteDeviceConfigForLogger, Make<DeleteDeviceConfigCommand>()},
        {kCommandGetDeviceConfigForLogger, Make<GetDeviceConfigCommand>()},
        {kCommandGetDeviceConfigListForLogger, Make<GetDeviceConfigListCommand>()},
        {kCommandGetLatestMeasurementData, Make<GetLatestMeasurementData>()},
        {kCommandGetLatestMeasurementAllData, Make<GetLatestMeasurementAllData>()},
        {kCommandGetLatestContactInputState, Make<GetLatestContactInputState>()},
        {kCommandGetMeasurementData, Make<GetMeasurementDataCommand>()},
        {kCommandTransferOutputControlSchedule, Make<TransferOutputControlScheduleCommand>()},
        {kCommandEditOutputControlParameter, Make<EditOutputControlParameterCommand>()},
        {kCommandUpdateOutputControlScheduleForLogger, Make<UpdateOutputControlScheduleCommand>()},
        {kCommandOutputControlPlantIdCheckForLogger, Make<OutputControlPlantIdCheckCommand>()},
        {kCommandUpdateFixedScheduleForLogger, Make<UpdateFixedScheduleCommand>()},
    };
    return table;
}

}  // namespace

ReceiveRequestCommandExecutor::~ReceiveRequestCommandExecutor() = default;

std::shared_ptr<ReceiveRequestCommand> ReceiveRequestCommandExecutor::CreateCommand(const std::string& id,
                                                                                    const std::string& command_name,
                                                                                    Poco::XML::Element* request_data) {
    const auto& table = CommandTable();
    const auto it = table.find(command_name);
    // An unknown name is no special case for the caller: it gets an object whose Execute gives the
    // failure, and handles it like every other command.
    if (it == table.end()) {
        return std::make_shared<FailedRequestCommand>(
            id, std::make_shared<CommandDetailElement>(kStatusCode400, "command not found."));
    }
    // The name goes along with the id because a class registered under two names needs it to know
    // which one was asked for.
    return it->second(id, command_name, request_data);
}

std::string ReceiveRequestCommandExecutor::Execute(const std::string& request_text) {
    std::string failure;
    try {
        // The document and the command go when this block ends, whatever
        // the outcome.
        Poco::AutoPtr<Poco::XML::Document> document =
            XmlNode::ParseDocument(request_text.data(), request_text.size(), "UTF-8", false, kRequestLimits);
        // The cast gives null both for a missing path and for a node that isn't an element, so one
        // test covers both.
        auto* command = dynamic_cast<Poco::XML::Element*>(document->getNodeByPath("/commandRequest/command"));
        if (command == nullptr) return FailureReply("");
        // Can't be null here, as the command element was found beneath it.
        Poco::XML::Element* root = document->documentElement();
        // A request without an id has nothing to be answered under.
        if (!root->hasAttribute(kMsgRequestId)) return FailureReply("commandRequest has no id.");
        // This text goes back out in the reply, so it is cleaned on entry, as parameter values
        // are.
        const std::string id = TextCleaner::Clean(root->getAttribute(kMsgRequestId));
        // Unlike the id, the name isn't cleaned; the lookup compares it as it stands, so a
        // difference in case or one extra blank makes it unknown.
        const std::string name = command->innerText();
        // May be null: GetParameters then returns an empty map.
        auto* request_data = dynamic_cast<Poco::XML::Element*>(document->getNodeByPath("/commandRequest/requestData"));

        // The object keeps the bare request_data pointer into the document. It is declared after
        // the document and so released before it; a command must not hand that pointer to anything
        // that outlives this block.
        std::shared_ptr<ReceiveRequestCommand> object = CreateCommand(id, name, request_data);
        const std::shared_ptr<SendReplyCommand> reply = object->Execute();
        // Written out while the document still exists; a null reply gives "" and isn't treated as
        // a failure.
        return reply ? reply->ToString() : std::string();
    } catch (const Poco::XML::XMLException& e) {
        // The most derived type is caught first: XMLException is a Poco::Exception, which is a
        // std::exception, so in the reverse order the later branches would never be entered. Only
        // the log text is escaped here; the reply's copy is cleaned in FailureReply.
        LoggerLog::Warning(kTag, "XMLException [" + LogSafeText::Escape(e.displayText()) + "]");
        failure = e.displayText();
    } catch (const Poco::Exception& e) {
        LoggerLog::Warning(kTag, "Exception [" + LogSafeText::Escape(e.displayText()) + "]");
        failure = e.displayText();
    } catch (const std::exception& e) {
        LoggerLog::Warning(kTag, "Exception [" + LogSafeText::Escape(e.what()) + "]");
        failure = e.what();
    } catch (...) {
        // Takes thrown objects of any other type, which offer no text to pass on; without this
        // branch they would leave Execute.
        LoggerLog::Warning(kTag, "Exception [unknown]");
        failure = "unknown exception";
    }
    // Only the catch branches lead here, since every path through the try block returns. The
    // request's own id, even if it had been read, went out of scope with that block.
    return FailureReply(failure);
}

// The message can be exception text that quotes pieces of the request, so it is cleaned before it
// enters the reply document.
std::string ReceiveRequestCommandExecutor::FailureReply(const std::string& message) {
    FailedRequestCommand command("0",
                                 std::make_shared<CommandDetailElement>(kStatusCode400, TextCleaner::Clean(message)));
    // The reply is used without a null test, so FailedRequestCommand has to answer with a document
    // every time.
    return command.Execute()->ToString();
}

}  // namespace orvf
