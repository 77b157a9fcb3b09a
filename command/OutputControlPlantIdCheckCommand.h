#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "OutputControlPlantIdCheckForLogger": asks the output-control daemon
// whether the plant id (1) is known to the schedule server (2); the
// settings stay as they are.
class OutputControlPlantIdCheckCommand : public ReceiveRequestCommand {
public:
    OutputControlPlantIdCheckCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~OutputControlPlantIdCheckCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
