#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "RestartPcs": asks the PCS of the device key "CCAA" to restart, through
// running logging, and signals the board's watchdog daemon. A key that is
// not four digits is refused ("400") and nothing is done.
class RestartPcsRequestCommand : public ReceiveRequestCommand {
public:
    RestartPcsRequestCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~RestartPcsRequestCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
