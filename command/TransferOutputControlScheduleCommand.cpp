/*
 * Answers a request to send a period of stored output-control schedules to the cloud. Execute
 * tests the parameters, the date format, the cloud connection, the stored update info and the
 * selected rows in that order; the first test that fails logs a warning and returns an error
 * reply, so nothing is sent. When they pass, the rows go out together with the last update time,
 * the calling thread waits for the result, and the same row list is then marked as sent.
 */
#include "command/TransferOutputControlScheduleCommand.h"

#include <Poco/Exception.h>

#include "database/OutputControlScheduleDatabase.h"
#include "database/OutputControlUpdateScheduleInfoData.h"
#include "database/OutputControlUpdateScheduleInfoDatabase.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"
#include "settings/SystemSettingXmlManager.h"
#include "upload/SendReplyCommand.h"
#include "upload/SendRequestResult.h"
#include "upload/ServerSendManager.h"

namespace orvf {

namespace {

const char kTag[] = "TOCtlSCmd";

}  // namespace

TransferOutputControlScheduleCommand::TransferOutputControlScheduleCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

TransferOutputControlScheduleCommand::~TransferOutputControlScheduleCommand() = default;

std::shared_ptr<SendReplyCommand> TransferOutputControlScheduleCommand::Execute() {
    // The log gets a short text and the reply a status code with its own message, so each test
    // below can end the command in one return.
    auto refuse = [this](const std::string& log_text, const std::string& code, const std::string& message) {
        LoggerLog::Warning(kTag, log_text);
        return CreateErrorReply(code, message);
    };
    const Parameters parameters = GetParameters();
    const std::string start_text = Parameter(parameters, "1");
    const std::string end_text = Parameter(parameters, "2");
    if (start_text.empty() || end_text.empty()) return refuse("Param err..", kStatusCode400, "Parameter error.");

    std::unique_ptr<TimeStamp> start;
    std::unique_ptr<TimeStamp> end;
    // A bad date can show up as a Poco::SyntaxException or as a null pointer. Resetting start
    // alone is enough after an exception, even if start was parsed and end threw, because the test
    // below needs both pointers.
    try {
        start = TimeStamp::ParseCompact(start_text);
        end = TimeStamp::ParseCompact(end_text);
    } catch (const Poco::SyntaxException&) {
        start.reset();
    }
    if (!start || !end) return refuse("Date format err.", kStatusCode400, "Date format error.");

    if (!SystemSettingXmlManager::GetInstance()->IsCloudConnectionState()) {
        return refuse("Not a cloud con st.", kStatusCode403, "Not a cloud connection state.");
    }
    OutputControlUpdateScheduleInfoData info;
    OutputControlUpdateScheduleInfoDatabase::GetInstance()->GetUpdateScheduleInfo(info);
    // GetUpdateScheduleInfo fills info in place, and a plant id that is still empty is taken as no
    // stored record.
    if (info.plantId.empty()) {
        return refuse("OCtlSUdInf not exist.", kStatusCode702, "OutputControlScheduleUpdateInfo not exist.");
    }
    // The database reads a missing last update time as the epoch.
    if (info.lastUpdateTime.GetTimestamp().epochTime() == 0) {
        return refuse("OCtlSUdInf last ud time not exist.", kStatusCode702,
                      "OutputControlScheduleUpdateInfo last update time not exist.");
    }
    const std::string date = info.lastUpdateTime.ToString();

    OutputControlScheduleDatabase* schedules = OutputControlScheduleDatabase::GetInstance();
    const OutputControlScheduleDatabase::EntryList rows = schedules->GetOCtlSDBFromDate(*start, *end);
    if (rows.empty()) return refuse("OCtlS not exist.", kStatusCode702, "OutputControlSchedule not exist.");

    ServerSendManager::ResultFuture future = ServerSendManager::GetInstance()->SendUpdateOutputControlSchedule(date, rows);
    const ServerSendManager::ResultPtr result = ServerSendManager::WaitResult(future);
    // A null result counts as a failed send. Returning here leaves the sent flags of the rows as
    // they were.
    if (!result || !result->IsSuccess()) return refuse("cloud send fail.", kStatusCode403, "cloud send failed.");

    // Only the rows that went out are marked: one the daemon stored or
    // changed while they were sent is still to be sent.
    schedules->UdSentFlag(rows, true);
    return CreateSuccessReply();
}

}  // namespace orvf
