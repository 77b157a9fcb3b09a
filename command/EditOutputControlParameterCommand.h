#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "EditOutputControlParameter": writes the output-control plant id (1, 2),
// stand-alone value (3, 4) and schedule server URL (5, 6) whose flag is "1"
// into the plant settings and tells the output-control daemon.
class EditOutputControlParameterCommand : public ReceiveRequestCommand {
public:
    EditOutputControlParameterCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~EditOutputControlParameterCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
