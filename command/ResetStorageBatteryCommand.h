#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "ResetStorageBattery": writes 0xFF to property 0xF1 of every household
// solar power generation unit of the plant settings (units of the system's
// own maker, found by their serial numbers), one after the other, each
// even when an earlier one failed. SUCCESS when every unit took it; "500"
// when one did not or the settings list none.
class ResetStorageBatteryCommand : public ReceiveRequestCommand {
public:
    ResetStorageBatteryCommand(const std::string& id, const std::string& command_name,
                               Poco::XML::Element* request_data);
    ~ResetStorageBatteryCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
