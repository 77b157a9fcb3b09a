#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "TransferOutputControlSchedule": sends the stored output-control
// schedules of a period (1 start, 2 end, "%Y%m%d%H%M%S" UTC, both included)
// to the cloud server under the time of the last schedule update, and marks
// as sent the rows it sent.
class TransferOutputControlScheduleCommand : public ReceiveRequestCommand {
public:
    TransferOutputControlScheduleCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~TransferOutputControlScheduleCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
