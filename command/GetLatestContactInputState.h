#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "GetLatestContactInputState": one record per row of the contact-input
// status table, numbered from 1, holding the row's state with its number
// and time as stored (both empty after the day change). It never fails.
class GetLatestContactInputState : public ReceiveRequestCommand {
public:
    GetLatestContactInputState(const std::string& id, const std::string& command_name,
                               Poco::XML::Element* request_data);
    ~GetLatestContactInputState() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
