#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "ControlPcsCollectively": the operation of the mode given sent to every
// PCS, logging paused meanwhile; SUCCESS when every PCS echoed it.
class ControlPcsCollectivelyRequestCommand : public ReceiveRequestCommand {
public:
    ControlPcsCollectivelyRequestCommand(const std::string& id, const std::string& command_name,
                                         Poco::XML::Element* request_data);
    ~ControlPcsCollectivelyRequestCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
