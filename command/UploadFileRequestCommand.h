#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "UploadFile": uploads a local file inside the folders open to file
// transfer to the file server.
class UploadFileRequestCommand : public ReceiveRequestCommand {
public:
    UploadFileRequestCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~UploadFileRequestCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
