#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "GetMeasurementData": starts the resend of the stored summaries of a
// period (1 start, 2 end, "%Y%m%d%H%M%S" UTC) for one common id (3; empty
// for every value) and answers before anything is sent. Refused with 400
// (missing or malformed time), 401 (not cloud-connected), 702 (the period
// covers no day) or 701 (a resend already runs), checked in that order.
class GetMeasurementDataCommand : public ReceiveRequestCommand {
public:
    GetMeasurementDataCommand(const std::string& id, const std::string& command_name,
                              Poco::XML::Element* request_data);
    ~GetMeasurementDataCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
