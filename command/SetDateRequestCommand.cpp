#include "command/SetDateRequestCommand.h"

#include <Poco/Exception.h>

#include <chrono>
#include <memory>
#include <regex>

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
    static const std::regex kDigits("([0-9]{4})([0-9]{2})([0-9]{2})([0-9]{2})([0-9]{2})([0-9]{2})");
    std::smatch match;
    if (!std::regex_search(date, match, kDigits)) {
        return CreateErrorReply(kStatusCode400, "Fromat error. date string [" + date + "]");
    }
    const std::string text = match.prefix().str() + match.format("$1-$2-$3 $4:$5:$6") + match.suffix().str();
    const std::unique_ptr<TimeStamp> time = TimeStamp::ParseDateTime(text);
    if (!time) throw Poco::SyntaxException("Invalid date", text);
    const std::string local = time->FormatLocal("%Y-%m-%d %H:%M:%S");

    const std::string script = FileUtil::Rooted(kScript);
    const int status = OutsideCommand::Run({"/bin/bash", script, local}, kTimeout);
    LoggerLog::Debug(kTag, "[" + std::to_string(status) + "][" +
                               LogSafeText::Escape("/bin/bash " + script + " '" + local + "'") + "]");
    if (status != 0) {
        return CreateErrorReply(kStatusCode500, "Date change processing failure [" + std::to_string(status) + "]");
    }
    return CreateSuccessReply();
}

}  // namespace orvf
