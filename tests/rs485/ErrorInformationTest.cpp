// Error tracking under the settable clock: when a tracked error becomes a
// detection row and a recovery row of the status log, as a table of steps.
// The reports go through the logger core's handler to the real managers.

#include "rs485/ErrorInformation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/DaemonDeviceErrorReport.h"
#include "core/StatusCodeManager.h"
#include "database/StatusLogDataBase.h"
#include "foundation/Clock.h"
#include "foundation/TimeStamp.h"
#include "foundation/XmlNode.h"
#include "rs485/ErrorInformationInterface.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingXmlManager.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

// Steps are given in seconds after this moment. It has to stay on the day that the status log
// queries below ask for, or the rows written by the tracker would not be found.
const std::string kStart = "2024-05-01 10:00:00";

// Stands in for the device passed to each tracker call. A test changes the public fields between
// calls to steer the tracker's next answer.
class FakeDevice : public ErrorInformationInterface {
public:
    std::string GetPhysicalId() override { return "0101"; }
    std::int32_t GetErrorWaitingTime() override { return waiting_ms; }
    bool HasStatusCode() override { return status_codes; }
    bool IsErrorValidTime() override { return valid; }
    std::shared_ptr<TimeStamp> GetLastResponseTime() override { return last_response; }

    std::int32_t waiting_ms = 60000;
    bool status_codes = false;
    bool valid = true;
    // Null unless a test sets it, so most recoveries here run without a last answer time. When it
    // is set, it becomes the time of the recovery row.
    std::shared_ptr<TimeStamp> last_response;
};

enum class Action { kNotify, kRecover, kRecoverInternal };

struct Step {
    int second;          // seconds after the start
    Action action;
    bool answer;         // what a recovery call answers (notify: unused)
    std::string rows;    // levels of every row written so far, in order
    // Steps that leave this out run with the valid-time window open, so only the case about the
    // window has to spell it out.
    bool valid = true;   // the device's error valid time
};

struct Case {
    const char* name;
    std::int32_t waiting_ms;
    bool gate_closed;    // levels "1" and "R" are kept from the cloud
    std::vector<Step> steps;
};

// Joins the levels of the start day's rows with blanks, so one string compare shows missing, extra
// and misordered rows together; no rows give an empty string. Level "2" is not asked for, so a
// test that tracks such an error needs its own query.
std::string RowLevels() {
    std::string levels;
    const auto rows = StatusLogDataBase::GetInstance()->GetDatFromDateAndLogLevel(
        *TimeStamp::ParseDateTime("2024-05-01 00:00:00"), *TimeStamp::ParseDateTime("2024-05-01 23:59:59"),
        {"1", "R", "S", "9", "R9"});
    for (const auto& row : rows) levels += (levels.empty() ? "" : " ") + row.errorLevel;
    return levels;
}

void At(int second) {
    // Poco timestamps count microseconds. Widening to TimeDiff before the multiplication keeps the
    // product out of int, which a 32-bit int would overflow from second 2148 on.
    Clock::Set(TimeStamp::ParseDateTime(kStart)->GetTimestamp() + Poco::Timestamp::TimeDiff(second) * 1000000);
}

class ErrorInformationTest : public ::testing::Test {
protected:
    void SetUp() override {
        DaemonDeviceErrorReport::Install();
        LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "0");
        At(0);
    }
    void TearDown() override {
        // The handler and the clock are global, so both are put back here to keep a test from
        // leaking into the next one.
        DeviceErrorReport::SetHandler(nullptr);
        Clock::Reset();
    }

    TestRoot root_;
};

TEST_F(ErrorInformationTest, DetectionAndRecoveryFollowTheWaitingTime) {
    using A = Action;
    // Where each wait starts is what the numbers pin down. An undetected error is dropped 60 s
    // after its last notification: 30 + 60 = 90, although recovery was first asked at 40. A
    // detected one recovers 60 s after the first recovery call, 100 + 60 = 160, and a notification
    // in between restarts that wait, 140 + 60 = 200. With the window closed neither call gets
    // anywhere: the recovery call at 600 starts no wait, the one at 700 does, so the row comes at
    // 760.
    const std::vector<Case> cases = {
        {"a glitch shorter than the waiting time is dropped", 60000, false,
         {{0, A::kNotify, false, ""},
          {30, A::kNotify, false, ""},
          {40, A::kRecover, false, ""},
          {89, A::kRecover, false, ""},
          {90, A::kRecover, true, ""}}},
        {"a lasting error is reported once, after the waiting time", 60000, false,
         {{0, A::kNotify, false, ""},
          {59, A::kNotify, false, ""},
          {60, A::kNotify, false, "1"},
          {70, A::kNotify, false, "1"},
          {600, A::kNotify, false, "1"}}},
        {"a recovery is reported once, after the waiting time", 60000, false,
         {{0, A::kNotify, false, ""},
          {60, A::kNotify, false, "1"},
          {100, A::kRecover, false, "1"},
          {159, A::kRecover, false, "1"},
          {160, A::kRecover, true, "1 R"}}},
        {"an error back during the recovery wait is not reported again", 60000, false,
         {{0, A::kNotify, false, ""},
          {60, A::kNotify, false, "1"},
          {100, A::kRecover, false, "1"},
          {130, A::kNotify, false, "1"},
          {140, A::kRecover, false, "1"},
          {199, A::kRecover, false, "1"},
          {200, A::kRecover, true, "1 R"}}},
        {"nothing while the valid-time window is closed", 60000, true,
         {{0, A::kNotify, false, "", false},
          {100, A::kNotify, false, "", false},
          {200, A::kRecover, false, "", false},
          {400, A::kRecover, false, "", false},
          {500, A::kNotify, false, "1", true},
          {600, A::kRecover, false, "1", false},
          {700, A::kRecover, false, "1", true},
          {760, A::kRecover, true, "1 R", true}}},
        {"waiting time 0", 0, false,
         {{0, A::kNotify, false, "1"}, {0, A::kRecover, true, "1 R"}}},
        {"an output-control error recovers as R9", 0, false,
         {{0, A::kNotify, false, "1"}, {1, A::kRecoverInternal, true, "1 R9"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from its own root, because its expected rows count from an empty log
        // while the case before has left rows behind.
        TestRoot root;
        LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "0");
        if (c.gate_closed) {
            ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(XmlNode::ParseString(
                "<logger><alert><alertLevelList level=\"1\"><disableOutsideErrorValidTime>0"
                "</disableOutsideErrorValidTime><isEnableNotifyAlert>0</isEnableNotifyAlert></alertLevelList>"
                "<alertLevelList level=\"R\"><disableOutsideErrorValidTime>0</disableOutsideErrorValidTime>"
                "<isEnableNotifyAlert>0</isEnableNotifyAlert></alertLevelList></alert></logger>")));
        }
        FakeDevice device;
        device.waiting_ms = c.waiting_ms;
        // The previous case left the clock at its last step, so it goes back to the start before
        // the tracker is built.
        At(0);
        ErrorInformation tracker(3, "1", "E1", "overheat", "", "PCS-1", "1");
        for (const Step& step : c.steps) {
            SCOPED_TRACE("second " + std::to_string(step.second));
            At(step.second);
            // Set before the action, since the tracker gets the device only through the call that
            // follows.
            device.valid = step.valid;
            switch (step.action) {
                case Action::kNotify:
                    tracker.Notify(device);
                    break;
                case Action::kRecover:
                    EXPECT_EQ(tracker.Recover(device), step.answer);
                    break;
                case Action::kRecoverInternal:
                    EXPECT_EQ(tracker.RecoverInternalError(device), step.answer);
                    break;
            }
            // Compared after every step, so a row that comes too early, or a second time, fails at
            // the second where it appears.
            EXPECT_EQ(RowLevels(), step.rows);
        }
    }
}

// The detection row carries the time of the call that passed the waiting time, second 90 or
// 10:01:30, not that of the first notification. The recovery row carries the device's last answer,
// 10:01:45, although the recovery is only granted at second 160, which is 10:02:40.
TEST_F(ErrorInformationTest, RowsCarryTheDetectionAndTheLastAnswerTimes) {
    FakeDevice device;
    device.waiting_ms = 60000;
    ErrorInformation tracker(0, "2", "E7", "d", "", "MET-1", "7");
    tracker.Notify(device);
    At(90);
    tracker.Notify(device);
    device.last_response = std::make_shared<TimeStamp>(*TimeStamp::ParseDateTime("2024-05-01 10:01:45"));
    At(100);
    EXPECT_FALSE(tracker.Recover(device));
    At(160);
    EXPECT_TRUE(tracker.Recover(device));
    const auto rows = StatusLogDataBase::GetInstance()->GetDatFromDateAndLogLevel(
        *TimeStamp::ParseDateTime("2024-05-01 00:00:00"), *TimeStamp::ParseDateTime("2024-05-01 23:59:59"),
        {"2", "R"});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].time, "2024-05-01 10:01:30");
    EXPECT_EQ(rows[0].errorLevel, "2");
    EXPECT_EQ(rows[0].deviceName, "MET-1");
    EXPECT_EQ(rows[0].deviceNumber, "7");
    EXPECT_EQ(rows[1].time, "2024-05-01 10:01:45");
    EXPECT_EQ(rows[1].errorLevel, "R");
    EXPECT_EQ(rows[1].errorCode, "E7");
}

TEST_F(ErrorInformationTest, ADetectionSetsTheStatusCodeOfADeviceThatHasThem) {
    FakeDevice device;
    device.waiting_ms = 0;
    device.status_codes = true;
    // The fifth argument is the status code. With waiting time 0 a single notification writes the
    // detection row and the "S" row, and the code is then found under the device's physical id.
    ErrorInformation tracker(0, "1", "E1", "", "5", "", "");
    tracker.Notify(device);
    EXPECT_EQ(RowLevels(), "1 S");
    EXPECT_EQ(StatusCodeManager::GetInstance()->GetStCd("0101"), "5");
}

// Regist marks the error as notified with the given detection time and writes no detection row, so
// the log ends up with "R" alone. The hour since that detection does not shorten the recovery
// wait: it runs from the first recovery call at second 0, is still refused at 59 and ends at 60.
TEST_F(ErrorInformationTest, RestoredErrorRecoversWithoutADetection) {
    FakeDevice device;
    ErrorInformation tracker(0, "1", "E1", "", "", "", "");
    LogCapture capture;
    // Only the form with a blank between date and time parses. The failed call must leave the
    // tracker unnotified, which is checked before the valid one.
    EXPECT_THROW(tracker.Regist(device, "2024-05-01T09:00:00"), Poco::SyntaxException);
    EXPECT_FALSE(tracker.IsNotified());
    tracker.Regist(device, "2024-05-01 09:00:00");
    EXPECT_TRUE(tracker.IsNotified());
    EXPECT_EQ(tracker.GetDetectTime().ToDateTimeString(), "2024-05-01 09:00:00");
    EXPECT_FALSE(tracker.Recover(device));
    At(59);
    EXPECT_FALSE(tracker.Recover(device));
    At(60);
    EXPECT_TRUE(tracker.Recover(device));
    EXPECT_EQ(RowLevels(), "R");
    const std::string log = capture.Finish();
    // The two waiting lines counted below come from the refused calls at seconds 0 and 59.
    EXPECT_EQ(LogCapture::Count(log, "[D] ErrInf Regist [0101]. Level[1] Cd[E1] time:2024-05-01 09:00:00"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[D] ErrInf [0101] Waiting time has not passed to recover. Level[1] Cd[E1]"),
              2u)
        << log;
}

// Both notifications at second 0 are too early and log a waiting line each; the one at 60 detects.
// Recovery waits from 120 to 180, and with no last answer time it logs one warning and still
// writes its "R9" row.
TEST_F(ErrorInformationTest, WaitingLinesAndMissingLastAnswer) {
    FakeDevice device;
    ErrorInformation tracker(0, "9", "internal error", "", "", "", "");
    LogCapture capture;
    tracker.Notify(device);
    tracker.Notify(device);
    At(60);
    tracker.Notify(device);
    At(120);
    EXPECT_FALSE(tracker.RecoverInternalError(device));
    At(180);
    EXPECT_TRUE(tracker.RecoverInternalError(device));
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "Waiting time has not passed to notif. Level[9] Cd[internal error]"), 2u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[W] ErrInf recover get time_stamp null"), 1u) << log;
    EXPECT_EQ(RowLevels(), "9 R9");
}

// Echonet and output control keys have the same form, so equal level and code give equal keys, and
// entries of both kinds would collide in one map. A tracker is valid only with both a level and a
// code; the other texts may be empty.
TEST_F(ErrorInformationTest, RegistryKeys) {
    EXPECT_EQ(ErrorInformation::CreateOperationKey("5", 30, "Status"), "5:30:Status");
    EXPECT_EQ(ErrorInformation::CreateEchonetKey("9", "internal error"), "9:internal error");
    EXPECT_EQ(ErrorInformation::CreateOutputControlKey("9", "internal error"),
              ErrorInformation::CreateEchonetKey("9", "internal error"));
    EXPECT_TRUE(ErrorInformation(0, "1", "E", "", "", "", "").IsValid());
    EXPECT_FALSE(ErrorInformation(0, "", "E", "", "", "", "").IsValid());
    EXPECT_FALSE(ErrorInformation(0, "1", "", "", "", "", "").IsValid());
}

}  // namespace
}  // namespace orvf
