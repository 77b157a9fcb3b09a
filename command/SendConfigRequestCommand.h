/*
 * Declares a command that adds no fields to its base: the constructor passes its arguments on, and
 * Execute does the work on each call.
 */
#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "SendConfig", "SendConfigReadForLogger": hands out SystemSetting.xml as
// stored.
class SendConfigRequestCommand : public ReceiveRequestCommand {
public:
    SendConfigRequestCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~SendConfigRequestCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
