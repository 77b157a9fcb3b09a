#pragma once

// Helpers of the device error tests: a device that answers what the error
// tracking asks, the settable clock in seconds after a fixed start, and the
// status-log rows the reports left.

#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/DaemonDeviceErrorReport.h"
#include "database/StatusLogDataBase.h"
#include "foundation/Clock.h"
#include "foundation/TimeStamp.h"
#include "message/OperationController.h"
#include "rs485/DeviceErrorReport.h"
#include "rs485/RS485DeviceErrorOwner.h"
#include "settings/LoggerSettingXmlManager.h"
#include "support/TestRoot.h"

namespace orvf {
namespace testing_support {

inline const std::string kErrorTestStart = "2024-05-01 10:00:00";

// The clock that many seconds after the start.
inline void AtSecond(int second) {
    Clock::Set(TimeStamp::ParseDateTime(kErrorTestStart)->GetTimestamp() +
               Poco::Timestamp::TimeDiff(second) * 1000000);
}

// A device whose last exchange is now, as a device controller's is when its
// trackers are called on a result slot, unless the test sets one.
class FakeErrorOwner : public RS485DeviceErrorOwner {
public:
    std::string GetPhysicalId() override { return id; }
    std::int32_t GetErrorWaitingTime() override { return waiting_ms; }
    bool HasStatusCode() override { return status_codes; }
    bool IsErrorValidTime() override { return valid; }
    std::shared_ptr<TimeStamp> GetLastResponseTime() override {
        return last_response ? std::make_shared<TimeStamp>(*last_response) : std::make_shared<TimeStamp>();
    }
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
    std::shared_ptr<TimeStamp> last_response;
};

// The device side's reports as one line each, for tests that need no
// status log: "DetectComError 2024-05-01 10:00:00 7 0101 TimeOut || ".
// Levels it is asked about count as enabled when listed.
class RecordingDeviceErrorReport : public DeviceErrorReport::Handler {
public:
    bool IsEnableErrorLevel(const std::string& level) override { return enabled_levels.count(level) != 0; }
    void DetectError(const TimeStamp& time, const std::string& level, const std::string& id, const std::string& code,
                     const std::string& detail, const std::string& description, std::int32_t kind,
                     const std::string& device_name, const std::string& device_number) override {
        Record("DetectError", time, level, id, code, detail, description + " " + std::to_string(kind) + " " +
                                                                  device_name + " " + device_number);
    }
    void RecoverError(const TimeStamp& time, const std::string& level, const std::string& id, const std::string& code,
                      const std::string& detail, const std::string& description, std::int32_t kind,
                      const std::string& device_name, const std::string& device_number) override {
        Record("RecoverError", time, level, id, code, detail, description + " " + std::to_string(kind) + " " +
                                                                   device_name + " " + device_number);
    }
    void RecoverInternalError(const TimeStamp& time, const std::string& level, const std::string& id,
                              const std::string& code, const std::string& detail, const std::string& description,
                              std::int32_t kind, const std::string& device_name,
                              const std::string& device_number) override {
        Record("RecoverInternalError", time, level, id, code, detail,
               description + " " + std::to_string(kind) + " " + device_name + " " + device_number);
    }
    void DetectComError(const TimeStamp& time, const std::string& level, const std::string& id,
                        const std::string& code, const std::string& detail, const std::string& description) override {
        Record("DetectComError", time, level, id, code, detail, description);
    }
    void RecoverComError(const TimeStamp& time, const std::string& level, const std::string& id,
                         const std::string& code, const std::string& detail, const std::string& description) override {
        Record("RecoverComError", time, level, id, code, detail, description);
    }
    void SetStatusCode(const std::string& id, const std::string& status_code,
                       std::shared_ptr<TimeStamp> time) override {
        Record("SetStatusCode", time ? *time : TimeStamp(0), "S", id, status_code, "", "");
    }

    std::set<std::string> enabled_levels;
    std::vector<std::string> reports;

private:
    void Record(const std::string& what, const TimeStamp& time, const std::string& level, const std::string& id,
                const std::string& code, const std::string& detail, const std::string& rest) {
        reports.push_back(what + " " + time.ToDateTimeString() + " " + level + " " + id + " " + code + " |" + detail +
                          "|" + rest);
    }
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

// Reports going the daemon's way into a fresh status log, every level
// logged, the clock at the start of the error tests.
class DeviceErrorReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        DaemonDeviceErrorReport::Install();
        LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "0");
        AtSecond(0);
    }
    void TearDown() override {
        DeviceErrorReport::SetHandler(nullptr);
        Clock::Reset();
    }

    TestRoot root_;
};

}  // namespace testing_support
}  // namespace orvf
