/*
 * Forwards a log flush to the output-control manager and turns its reply into a bool with an error
 * text, through a single shared instance.
 */
#include "control/OutputControlSendFlushLogCommandRequest.h"

#include "control/OutputControlManager.h"

namespace orvf {

OutputControlSendFlushLogCommandRequest::OutputControlSendFlushLogCommandRequest() = default;

OutputControlSendFlushLogCommandRequest::~OutputControlSendFlushLogCommandRequest() = default;

OutputControlSendFlushLogCommandRequest* OutputControlSendFlushLogCommandRequest::GetInstance() {
    return Singleton<OutputControlSendFlushLogCommandRequest>::Get();
}

void OutputControlSendFlushLogCommandRequest::ResetInstanceForTest() {
    Singleton<OutputControlSendFlushLogCommandRequest>::Reset();
}

bool OutputControlSendFlushLogCommandRequest::Execute(std::string& error) {
    const auto reply = OutputControlManager::GetInstance()->FlushLog();
    if (!reply) {
        // A null reply means there is no result to read, so it is told apart from a refusal by the
        // daemon.
        error = "pvocd null response.";
        return false;
    }
    if (reply->result != 0) {
        // Joins result, code and message with colons: result 1, code 5 and message "busy" give
        // "pvocd error. result:1:5:busy". On success the caller's text is left untouched.
        error = "pvocd error. result:" + std::to_string(reply->result) + ":" + std::to_string(reply->code) + ":" +
                reply->message;
        return false;
    }
    return true;
}

}  // namespace orvf
