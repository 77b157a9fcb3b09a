/*
 * Declares the command whose Execute runs the script to its end before answering; the parameters
 * of the request are not read.
 */
#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"

namespace orvf {

// "UpdateApkForLogger": runs the package-update script.
class UpdateApkRequestCommand : public ReceiveRequestCommand {
public:
    UpdateApkRequestCommand(const std::string& id, const std::string& command_name, Poco::XML::Element* request_data);
    ~UpdateApkRequestCommand() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
