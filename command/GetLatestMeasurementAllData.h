#pragma once

#include <memory>
#include <string>

#include "command/GetLatestMeasurementData.h"

namespace orvf {

// "GetLatestMeasurementAllData": the records of GetLatestMeasurementData for
// every value of each device, followed, under analog self-consumption
// control once a power has been read, by one record of the analog purchase
// meter's power in kW. It never fails.
class GetLatestMeasurementAllData : public GetLatestMeasurementData {
public:
    GetLatestMeasurementAllData(const std::string& id, const std::string& command_name,
                                Poco::XML::Element* request_data);
    ~GetLatestMeasurementAllData() override;

    std::shared_ptr<SendReplyCommand> Execute() override;
};

}  // namespace orvf
