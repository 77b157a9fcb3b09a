/*
 * Turns a date sent with a request into a run of the set-date script. Execute takes parameter "1",
 * finds fourteen digits in it, punctuates them, has TimeStamp parse the result and passes the time
 * on in local form. An empty date or one without enough digits is answered with code 400, and a
 * script that ends with a non-zero status with code 500.
 */
#include "command/SetDateRequestCommand.h"

#include <Poco/Exception.h>

#include <chrono>
#include <memory>

#include "command/OutsideCommand.h"
#include "foundation/Constants.h"
#include "foundation/FileUtil.h"
#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

namespace {

const char kTag[] = "SetDatRqCmd";
const char kScript[] = "/usr/local/talntp/set_date.sh";
constexpr std::chrono::seconds kTimeout{60};

// Where the first run of fourteen ASCII digits starts; npos for none.
std::size_t FirstFourteenDigits(const std::string& text) {
    // The count of digits in a row up to the current character; any other character sets it back
    // to zero, so digits split by a separator don't add up.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        run = text[i] >= '0' && text[i] <= '9' ? run + 1 : 0;
        // The index is that of the fourteenth digit, so the run began 13 places earlier: with
        // digits at 2 to 15, the loop returns 2 when it reaches 15.
        if (run == 14) return i - 13;
    }
    return std::string::npos;
}

}  // namespace

SetDateRequestCommand::SetDateRequestCommand(const std::string& id, const std::string& command_name,
                                             Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

SetDateRequestCommand::~SetDateRequestCommand() = default;

std::shared_ptr<SendReplyCommand> SetDateRequestCommand::Execute() {
    const std::string date = Parameter(GetParameters(), "1");
    if (date.empty()) {
        const std::string message = "Fromat error. date string is empty.";
        LoggerLog::Warning(kTag, message);
        return CreateErrorReply(kStatusCode400, message);
    }
    // The first run of fourteen digits becomes "yyyy-MM-dd HH:mm:ss"; the
    // text around it stays.
    const std::size_t at = FirstFourteenDigits(date);
    if (at == std::string::npos) {
        return CreateErrorReply(kStatusCode400, "Fromat error. date string [" + date + "]");
    }
    const std::string digits = date.substr(at, 14);
    // For example, "20240305123456" becomes "2024-03-05 12:34:56".
    const std::string text = date.substr(0, at) + digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" +
                             digits.substr(6, 2) + " " + digits.substr(8, 2) + ":" + digits.substr(10, 2) + ":" +
                             digits.substr(12, 2) + date.substr(at + 14);
    const std::unique_ptr<TimeStamp> time = TimeStamp::ParseDateTime(text);
    // Digits that form no valid time leave Execute as an exception, not as an error reply like the
    // two cases above.
    if (!time) throw Poco::SyntaxException("Invalid date", text);
    const std::string local = time->FormatLocal("%Y-%m-%d %H:%M:%S");

    const std::string script = FileUtil::Rooted(kScript);
    // The local time contains a space, so it is passed as one argument of its own; the quotes
    // around it appear in the log text alone.
    const int status = OutsideCommand::Run({"/bin/bash", script, local}, kTimeout);
    LoggerLog::Debug(kTag, "[" + std::to_string(status) + "][" +
                               LogSafeText::Escape("/bin/bash " + script + " '" + local + "'") + "]");
    if (status != 0) {
        return CreateErrorReply(kStatusCode500, "Date change processing failure [" + std::to_string(status) + "]");
    }
    return CreateSuccessReply();
}

}  // namespace orvf
