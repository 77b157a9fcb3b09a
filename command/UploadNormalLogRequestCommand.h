#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "UploadNormalLog": uploads the main log Logger.log to the file server.
class UploadNormalLogRequestCommand : public ReceiveRequestCommand {
public:
    UploadNormalLogRequestCommand(const std::string& id, const std::string& command_name,
                                  Poco::XML::Element* request_data);
    ~UploadNormalLogRequestCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
