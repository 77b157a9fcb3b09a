/*
 * Folds the two daemon reply types into one flag and message and writes them as records; both
 * FromReply overloads go through FromFields, so a given result is worded alike for each type.
 */
#include "command/PvocdOutcome.h"

#include "command/ReceiveRequestCommand.h"
#include "control/OutputControlMessage.h"
#include "foundation/Constants.h"
#include "upload/RecordDataElement.h"
#include "upload/ResponseDataElement.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

PvocdOutcome::PvocdOutcome(bool success, const std::string& message) : success_(success), message_(message) {}

PvocdOutcome::~PvocdOutcome() = default;

PvocdOutcome PvocdOutcome::FromFields(bool replied, int result, int code, const std::string& text) {
    // The other arguments mean nothing without a reply, so this test comes first; the overloads
    // then pass zeros, which would otherwise read as success.
    if (!replied) return PvocdOutcome(false, "pvocd null response.");
    if (result != 0) {
        // Result 2, code 15 and text "busy" give "pvocd error. result:2:15:busy".
        return PvocdOutcome(false, "pvocd error. result:" + std::to_string(result) + ":" + std::to_string(code) + ":" +
                                       text);
    }
    return PvocdOutcome(true, "");
}

PvocdOutcome PvocdOutcome::FromReply(const std::shared_ptr<OutputControlResultRecord>& reply) {
    return reply ? FromFields(true, reply->result, reply->code, reply->message) : FromFields(false, 0, 0, "");
}

PvocdOutcome PvocdOutcome::FromReply(const std::shared_ptr<ResponseUpdateFixedSchedule_>& reply) {
    return reply ? FromFields(true, reply->result, reply->code, reply->message) : FromFields(false, 0, 0, "");
}

std::shared_ptr<SendReplyCommand> PvocdOutcome::Reply(const ReceiveRequestCommand& command) const {
    auto data = std::make_shared<ResponseDataElement>();
    data->AddChild(std::make_shared<RecordDataElement>(success_ ? kResultSUCCESS : kResultFAILURE, 1));
    // A success has an empty message and so no record 2.
    if (!message_.empty()) data->AddChild(std::make_shared<RecordDataElement>(message_, 2));
    return command.CreateSuccessReply(data);
}

}  // namespace orvf
