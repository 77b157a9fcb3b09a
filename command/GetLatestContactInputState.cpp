#include "command/GetLatestContactInputState.h"

#include "database/ContactInputStatusData.h"
#include "database/ContactInputStatusDatabase.h"
#include "upload/RecordDataElement.h"
#include "upload/ResponseDataElement.h"
#include "upload/SendReplyCommand.h"

namespace orvf {

GetLatestContactInputState::GetLatestContactInputState(const std::string& id, const std::string& command_name,
                                                       Poco::XML::Element* request_data)
    : ReceiveRequestCommand(id, command_name, request_data) {}

GetLatestContactInputState::~GetLatestContactInputState() = default;

// The database hands out a copy of its rows taken under its own lock, so
// the contact-input timer may replace them meanwhile.
std::shared_ptr<SendReplyCommand> GetLatestContactInputState::Execute() {
    auto data = std::make_shared<ResponseDataElement>();
    const ContactInputStatusDatabase::StatusDataList rows =
        ContactInputStatusDatabase::GetInstance()->GetStatusDataList();
    int index = 0;
    for (const auto& row : rows) {
        if (!row) continue;
        auto record = std::make_shared<RecordDataElement>(row->di_available, ++index);
        record->SetAttribute("no", row->no);
        record->SetAttribute("date", row->date);
        data->AddChild(record);
    }
    return CreateSuccessReply(data);
}

}  // namespace orvf
