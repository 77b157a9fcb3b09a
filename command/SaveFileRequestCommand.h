#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "SaveFile": downloads a file of the file server to a local path inside
// the folders open to file transfer.
class SaveFileRequestCommand : public ReceiveRequestCommand {
public:
    SaveFileRequestCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~SaveFileRequestCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
