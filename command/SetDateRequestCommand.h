#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "SetDateForLogger": sets the system clock through the set-date script from
// a UTC time of fourteen digits, given to the script as local time.
class SetDateRequestCommand : public ReceiveRequestCommand {
public:
    SetDateRequestCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~SetDateRequestCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
