#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "GetLoggerStateForLogger": how complete the plant settings are (1 to 4).
class GetLoggerStateRequestCommand : public ReceiveRequestCommand {
public:
    GetLoggerStateRequestCommand(const std::string& id, const std::string& command_name,
                                 Poco::XML::Element* request_data);
    ~GetLoggerStateRequestCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
