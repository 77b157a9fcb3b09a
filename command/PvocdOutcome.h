#pragma once

#include <memory>
#include <string>

namespace orvf {

class ReceiveRequestCommand;
class SendReplyCommand;
struct OutputControlResultRecord;
struct ResponseUpdateFixedSchedule_;

// What the output-control daemon made of a command's request, as the
// commands that talk to it report it: the command itself always succeeds and
// carries the flag in record 1 and a described failure in record 2.
class PvocdOutcome {
public:
    PvocdOutcome(bool success, const std::string& message);
    virtual ~PvocdOutcome();

    // No reply, a result not 0 with its code and text, or success.
    static PvocdOutcome FromReply(const std::shared_ptr<OutputControlResultRecord>& reply);
    static PvocdOutcome FromReply(const std::shared_ptr<ResponseUpdateFixedSchedule_>& reply);

    std::shared_ptr<SendReplyCommand> Reply(const ReceiveRequestCommand& command) const;

    bool IsSuccess() const { return success_; }
    const std::string& GetMessage() const { return message_; }

private:
    static PvocdOutcome FromFields(bool replied, int result, int code, const std::string& text);

    bool success_;
    std::string message_;
};

}  // namespace orvf
