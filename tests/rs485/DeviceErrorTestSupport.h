#pragma once

// Helpers of the device error tests: a device that answers what the error
// tracking asks, the settable clock in seconds after a fixed start, and the
// status-log rows the reports left.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database/StatusLogDataBase.h"
#include "foundation/Clock.h"
#include "foundation/TimeStamp.h"
#include "message/OperationController.h"
#include "rs485/RS485DeviceErrorOwner.h"

namespace orvf {
namespace testing_support {

inline const std::string kErrorTestStart = "2024-05-01 10:00:00";

// The clock that many seconds after the start.
inline void AtSecond(int second) {
    Clock::Set(TimeStamp::ParseDateTime(kErrorTestStart)->GetTimestamp() +
               Poco::Timestamp::TimeDiff(second) * 1000000);
}

// A device whose last exchange is always now, as a device controller's is
// when its trackers are called on a result slot.
class FakeErrorOwner : public RS485DeviceErrorOwner {
public:
    std::string GetPhysicalId() override { return id; }
    std::int32_t GetErrorWaitingTime() override { return waiting_ms; }
    bool HasStatusCode() override { return status_codes; }
    bool IsErrorValidTime() override { return valid; }
    std::shared_ptr<TimeStamp> GetLastResponseTime() override { return std::make_shared<TimeStamp>(); }
    std::string GetConnectedDeviceName(const std::string& device_number) override {
        const auto found = connected.find(device_number);
        return found == connected.end() ? "" : found->second;
    }
    OperationController* GetLoggingOperationController() override { return logging_list.get(); }

    std::string id = "0101";
    std::int32_t waiting_ms = 60000;
    bool status_codes = false;
    bool valid = true;
    std::map<std::string, std::string> connected;
    std::unique_ptr<OperationController> logging_list;
};

// Every row of the start's day of these levels, as "level:code" joined by
// blanks, in time order.
inline std::string StatusRows(const std::vector<std::string>& levels = {"1", "2", "R", "S", "7", "R7"}) {
    const auto rows = StatusLogDataBase::GetInstance()->GetDatFromDateAndLogLevel(
        *TimeStamp::ParseDateTime("2024-05-01 00:00:00"), *TimeStamp::ParseDateTime("2024-05-01 23:59:59"), levels);
    std::string text;
    for (const auto& row : rows) text += (text.empty() ? "" : " ") + row.errorLevel + ":" + row.errorCode;
    return text;
}

}  // namespace testing_support
}  // namespace orvf
