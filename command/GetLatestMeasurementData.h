#pragma once

#include <memory>
#include <string>

#include "command/ReceiveRequestCommand.h"
#include "command/ShowReceiveValue.h"

namespace orvf {

class ResponseDataElement;

// "GetLatestMeasurementData": one record per value of the built-in value
// list of every configured device, numbered from 0, with the latest value
// ("%.3f") and its time, both empty while the value was never measured.
// It never fails.
class GetLatestMeasurementData : public ReceiveRequestCommand {
public:
    GetLatestMeasurementData(const std::string& id, const std::string& command_name,
                             Poco::XML::Element* request_data);
    ~GetLatestMeasurementData() override;

    std::shared_ptr<SendReplyCommand> Execute() override;

protected:
    // Appends one record per pair, numbered from the element's count on.
    static void AppendRecords(const ShowReceiveValue::ValueRecordList& records, ResponseDataElement& data,
                              int* next_index);
};

}  // namespace orvf
