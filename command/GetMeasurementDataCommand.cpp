/*
 * Starts the resending of stored summary data for a requested period. Execute passes a row of
 * checks, from the parameters over the date format and the settings state to the presence of data,
 * and the first that fails decides the error code. The reply itself carries no measurement data;
 * success means that the resending manager accepted the period.
 */
#include "command/GetMeasurementDataCommand.h"

#include <Poco/Exception.h>

#include "database/SummaryDatabase.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"
#include "settings/SystemSettingXmlManager.h"
#include "upload/SendReplyCommand.h"
#include "upload/SummaryDataResendingManager.h"

namespace orvf {

namespace {

const char kTag[] = "GetMmDatCmd";

}  // namespace

GetMeasurementDataCommand::GetMeasurementDataCommand(const std::string& id, const std::string& command_name,
                                                     Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

GetMeasurementDataCommand::~GetMeasurementDataCommand() = default;

std::shared_ptr<SendReplyCommand> GetMeasurementDataCommand::Execute() {
    const Parameters parameters = GetParameters();
    const std::string start_text = Parameter(parameters, "1");
    const std::string end_text = Parameter(parameters, "2");
    const std::string common_id = Parameter(parameters, "3");
    const std::string period = "[" + start_text + "] [" + end_text + "]";
    // Logs and answers a refusal with the same period text, so both show the start and end exactly
    // as received, even when they could not be parsed.
    auto refuse = [&](const std::string& log_text, const std::string& code, const std::string& message) {
        LoggerLog::Warning(kTag, log_text + period);
        return CreateErrorReply(code, message + period);
    };

    // Only start and end are required; the third parameter is handed to the resending manager as
    // it came.
    if (start_text.empty() || end_text.empty()) return refuse("Param err. ", kStatusCode400, "Parameter error. ");

    std::shared_ptr<TimeStamp> start;
    std::shared_ptr<TimeStamp> end;
    // The parser's refusal is this command's answer, under its id, and
    // never reaches the executor.
    try {
        start = TimeStamp::ParseCompact(start_text);
        end = TimeStamp::ParseCompact(end_text);
    } catch (const Poco::SyntaxException&) {
        // Clearing the start is enough, as the next test refuses when either is null. It matters
        // when the start parsed and only the end was malformed.
        start.reset();
    }
    if (!start || !end) return refuse("Date format err. ", kStatusCode400, "Date format error. ");

    // Tested before the database is searched, so with incomplete settings the answer is 401
    // whether or not the period holds data.
    if (SystemSettingXmlManager::GetInstance()->GetSettingCompletionState() !=
        SystemSettingXmlManager::kStateComplete) {
        return refuse("Not a cloud con st. ", kStatusCode401, "Not a cloud connection state. ");
    }
    if (!SummaryDatabase::GetInstance()->HasSummaryData(*start, *end)) {
        return refuse("Dat not exist. ", kStatusCode702, "Data not exist. ");
    }
    // Comes last because it is the step that acts: a request refused by an earlier check starts
    // nothing. False is answered as 701, a resending already under way.
    if (!SummaryDataResendingManager::GetInstance()->StartResending(start, end, common_id)) {
        return refuse("It is already being sent. ", kStatusCode701, "It is already being sent. ");
    }
    return CreateSuccessReply();
}

}  // namespace orvf
