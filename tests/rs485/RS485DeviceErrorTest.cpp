// The communication error of a device under the settable clock: when a run
// of failed exchanges becomes one level "7" row and a run of successful ones
// one "R7" row, how each failure is named, and the access-stop time. The
// reports go through the logger core's handler into the real status log.

#include "rs485/RS485DeviceError.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/DaemonDeviceErrorReport.h"
#include "foundation/Clock.h"
#include "foundation/DeviceConnectionUtility.h"
#include "foundation/TimeStamp.h"
#include "rs485/DeviceErrorReport.h"
#include "rs485/DeviceErrorTestSupport.h"
#include "settings/LoggerSettingXmlManager.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

using testing_support::AtSecond;
using testing_support::FakeErrorOwner;
using testing_support::StatusRows;

// The tests below that only need some failure hand in this status; its rows read "TimeOut".
constexpr std::int32_t kTimeout = DeviceConnectionUtility::kStatusTimeout;

using RS485DeviceErrorTest = testing_support::DeviceErrorReportTest;

// What the device states hand in: a failed exchange, a successful one while
// the error may be raised, and a successful one that only ends the failure
// run.
enum class Exchange { kFail, kSucceed, kClearFailureRun };

// One exchange handed to the error at a given clock second. Steps of a case build on each other,
// because the failure and success runs live on in the same error object.
struct Step {
    int second;
    Exchange exchange;
    // Not read for kClearFailureRun, since ClearFirstFailureTime is called without looking at an
    // answer.
    bool answer;       // what DetectComError or RecoverComError answers
    // Cumulative and separated by a space, so a step that reports nothing repeats the text of the
    // step before. The loop also derives from it whether the error must be raised.
    std::string rows;  // every row so far
    bool valid = true; // the device's error valid time
};

struct RunCase {
    const char* name;
    std::int32_t waiting_ms;
    std::vector<Step> steps;
};

// Walks each case through one error object and checks the answer, the rows and the raised flag
// after every step. A run is measured from its first exchange and is due once the waiting time has
// fully passed, the exact second included.
TEST_F(RS485DeviceErrorTest, FailureAndSuccessRunsRaiseAndRecoverOnce) {
    using E = Exchange;
    // The seconds sit on both sides of the limit. In the first case the clear at 60 drops the run
    // begun at 0; the next begins at 61, and 120 is only 59 seconds later. In the recovery case
    // the success run begins at 100, so 159 is too early and 160 recovers. In the last case the
    // run begun at 0 keeps counting while the valid time is closed: at 150 it is long due,
    // although the failure before came only 50 seconds earlier.
    const std::vector<RunCase> cases = {
        {"failures shorter than the waiting time raise nothing", 60000,
         {{0, E::kFail, false, ""},
          {30, E::kFail, false, ""},
          {59, E::kFail, false, ""},
          {60, E::kClearFailureRun, false, ""},
          {61, E::kFail, false, ""},
          {120, E::kFail, false, ""}}},
        {"failures for the waiting time raise one row; more failures none", 60000,
         {{0, E::kFail, false, ""},
          {60, E::kFail, true, "7:TimeOut"},
          {61, E::kFail, false, "7:TimeOut"},
          {3600, E::kFail, false, "7:TimeOut"}}},
        {"successes for the waiting time recover once", 60000,
         {{0, E::kFail, false, ""},
          {60, E::kFail, true, "7:TimeOut"},
          {100, E::kSucceed, false, "7:TimeOut"},
          {159, E::kSucceed, false, "7:TimeOut"},
          {160, E::kSucceed, true, "7:TimeOut R7:TimeOut"},
          {161, E::kSucceed, false, "7:TimeOut R7:TimeOut"},
          {3600, E::kSucceed, false, "7:TimeOut R7:TimeOut"}}},
        {"one success between failures starts the failure run anew", 60000,
         {{0, E::kFail, false, ""},
          {50, E::kClearFailureRun, false, ""},
          {55, E::kFail, false, ""},
          {114, E::kFail, false, ""},
          {115, E::kFail, true, "7:TimeOut"}}},
        {"one failure between successes starts the success run anew", 60000,
         {{0, E::kFail, false, ""},
          {60, E::kFail, true, "7:TimeOut"},
          {100, E::kSucceed, false, "7:TimeOut"},
          {130, E::kFail, false, "7:TimeOut"},
          {140, E::kSucceed, false, "7:TimeOut"},
          {199, E::kSucceed, false, "7:TimeOut"},
          {200, E::kSucceed, true, "7:TimeOut R7:TimeOut"}}},
        {"waiting time 0 raises at the first failure and recovers at the first success", 0,
         {{0, E::kFail, true, "7:TimeOut"},
          {0, E::kFail, false, "7:TimeOut"},
          {1, E::kSucceed, true, "7:TimeOut R7:TimeOut"}}},
        {"a closed valid time holds both reports back until it opens", 60000,
         {{0, E::kFail, false, "", false},
          {100, E::kFail, false, "", false},
          {150, E::kFail, true, "7:TimeOut", true},
          {200, E::kSucceed, false, "7:TimeOut", false},
          {400, E::kSucceed, false, "7:TimeOut", false},
          {401, E::kSucceed, true, "7:TimeOut R7:TimeOut", true}}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Root, owner and error are made anew for each case, so neither rows nor a started run
        // carry over into the next one.
        TestRoot root;
        FakeErrorOwner owner;
        owner.waiting_ms = c.waiting_ms;
        RS485DeviceError error;
        for (const Step& step : c.steps) {
            SCOPED_TRACE("second " + std::to_string(step.second));
            // The clock and the valid time must be set before the exchange is handed in, as the
            // answer depends on both.
            AtSecond(step.second);
            owner.valid = step.valid;
            switch (step.exchange) {
                case Exchange::kFail:
                    EXPECT_EQ(error.DetectComError(owner, kTimeout), step.answer);
                    break;
                case Exchange::kSucceed:
                    EXPECT_EQ(error.RecoverComError(owner), step.answer);
                    break;
                case Exchange::kClearFailureRun:
                    error.ClearFirstFailureTime();
                    break;
            }
            EXPECT_EQ(StatusRows(), step.rows);
            // "R7:" contains "7:", so the first search matches a recovered error too and the
            // second one rules it out. This holds only while a case raises at most once; a second
            // raise after a recovery would be taken for not raised.
            const bool raised = step.rows.find("7:") != std::string::npos && step.rows.find("R7:") == std::string::npos;
            EXPECT_EQ(error.IsCommunicationError(), raised);
        }
    }
}

// Takes each pair of status byte and length through ReceptionFailureStatus, then hands the
// resulting status to DetectComError, so the deciding check and the name in the rows are tested
// together.
TEST_F(RS485DeviceErrorTest, EachFailureIsNamedInItsRows) {
    using D = DeviceConnectionUtility;
    struct NameCase {
        std::int32_t status_byte;
        std::int32_t received_length;
        std::string code;  // "" : the slot is analysed, no failure
    };
    // 438 is the longest length still analysed and 439 the first refused. An extra low bit such as
    // 0x01 does not change the name, and with two error bits set the time-out wins over parity,
    // and parity over framing.
    const std::vector<NameCase> cases = {
        {D::kStatusTimeout, 0, "TimeOut"},
        {D::kStatusTimeout | 0x01, 12, "TimeOut"},
        {D::kStatusTimeout, 439, "TimeOut"},  // time-out is checked first
        {D::kStatusParityError, 7, "ParityError"},
        {D::kStatusFramingError, 7, "FramingError"},
        {0, 439, "LengthError"},
        {0, -1, "LengthError"},
        {0, 0xFFFF, "LengthError"},  // the count is a signed 16-bit value
        {D::kStatusTimeout | D::kStatusParityError, 0, "TimeOut"},  // the check that decided
        {D::kStatusParityError | D::kStatusFramingError, 0, "ParityError"},
        {0, 438, ""},
        {0, 0, ""},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.status_byte) + " / " + std::to_string(c.received_length));
        TestRoot root;
        FakeErrorOwner owner;
        // With no waiting time the first call raises and the next success recovers, so both rows
        // appear without moving the clock.
        owner.waiting_ms = 0;
        RS485DeviceError error;
        const std::int32_t status = RS485DeviceError::ReceptionFailureStatus(c.status_byte, c.received_length);
        if (c.code.empty()) {
            // Status 0 means there is no failure to hand in, so the detect and recover steps are
            // skipped.
            EXPECT_EQ(status, 0);
            continue;
        }
        EXPECT_TRUE(error.DetectComError(owner, status));
        EXPECT_EQ(error.GetErrorName(), c.code);
        EXPECT_TRUE(error.RecoverComError(owner));
        // The name lasts only as long as the error: recovery empties it, yet the R7 row still
        // carries it.
        EXPECT_EQ(error.GetErrorName(), "");
        EXPECT_EQ(StatusRows(), "7:" + c.code + " R7:" + c.code);
    }
    // A reply that broke the frame rules is handed in as a CRC error.
    TestRoot root;
    // A new owner and error under a new root, so the only row expected is the one for the CRC
    // error.
    FakeErrorOwner owner;
    owner.waiting_ms = 0;
    RS485DeviceError error;
    EXPECT_TRUE(error.DetectComError(owner, D::kStatusCrcError));
    EXPECT_EQ(StatusRows(), "7:CRCError");
}

// A status that is no device failure must neither start a failure run nor end one that is under
// way.
TEST_F(RS485DeviceErrorTest, OnlyFailuresOfTheDeviceCount) {
    FakeErrorOwner owner;
    RS485DeviceError error;
    LogCapture capture;
    // Statuses that name no failure of the device: no error bit, or beyond
    // the status byte. None starts a failure run.
    for (const std::int32_t status : {0, 1, 2, 3, 0x80, 0x104, -1}) {
        EXPECT_FALSE(error.DetectComError(owner, status)) << status;
    }
    AtSecond(30);
    // The failure run starts here, at second 30. Had one of the refused statuses started it at 0,
    // the call at second 60 would already raise.
    EXPECT_FALSE(error.DetectComError(owner, kTimeout));
    AtSecond(60);
    // Refused in the middle of the run, which goes on: the raise at 90 is 60 seconds after 30, but
    // would be too early for a run started anew at 60.
    EXPECT_FALSE(error.DetectComError(owner, 0));
    EXPECT_FALSE(error.DetectComError(owner, kTimeout));
    AtSecond(90);
    EXPECT_TRUE(error.DetectComError(owner, kTimeout));
    EXPECT_EQ(StatusRows(), "7:TimeOut");
    const std::string log = capture.Finish();
    // Seven refused statuses from the loop and the one at second 60 make eight warnings.
    EXPECT_EQ(LogCapture::Count(log, "[W] 485DevErr [0101] DetectComError no dev err status["), 8u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[0101] Com err detect. err level[7] err cd[TimeOut]"), 1u) << log;
}

TEST_F(RS485DeviceErrorTest, AccessStopTime) {
    FakeErrorOwner owner;
    RS485DeviceError error;
    // Without a stop time nothing can elapse, so the answer is false both before one is set and
    // after it is set to null.
    EXPECT_FALSE(error.IsAccessStopTimeElapsed());
    error.SetAccessStopTime(TimeStamp::NowPlusMilliseconds(10000));
    EXPECT_FALSE(error.IsAccessStopTimeElapsed());
    AtSecond(10);
    // The stop time itself already counts as elapsed: 10000 ms set at second 0 are over at second
    // 10.
    EXPECT_TRUE(error.IsAccessStopTimeElapsed());
    error.SetAccessStopTime(nullptr);
    EXPECT_FALSE(error.IsAccessStopTimeElapsed());
}

TEST_F(RS485DeviceErrorTest, AnAccessStopStartsTheSuccessRunAnew) {
    FakeErrorOwner owner;
    RS485DeviceError error;
    EXPECT_FALSE(error.DetectComError(owner, kTimeout));
    AtSecond(60);
    EXPECT_TRUE(error.DetectComError(owner, kTimeout));
    AtSecond(100);
    EXPECT_FALSE(error.RecoverComError(owner));
    AtSecond(130);
    // Setting the stop time drops the success run begun at 100, which would otherwise be due at
    // 160.
    error.SetAccessStopTime(TimeStamp::Now());
    AtSecond(160);
    // This success begins the new run, so 219 is 59 seconds in and 220 completes the 60.
    EXPECT_FALSE(error.RecoverComError(owner));
    AtSecond(219);
    EXPECT_FALSE(error.RecoverComError(owner));
    AtSecond(220);
    EXPECT_TRUE(error.RecoverComError(owner));
    EXPECT_EQ(StatusRows(), "7:TimeOut R7:TimeOut");
}

TEST_F(RS485DeviceErrorTest, ReportsWithoutAnInstalledHandlerAreDroppedWithAWarning) {
    // Takes out the installed handler, so the report has nowhere to go.
    DeviceErrorReport::SetHandler(nullptr);
    FakeErrorOwner owner;
    owner.waiting_ms = 0;
    RS485DeviceError error;
    LogCapture capture;
    // The answer is still true: it tells that the error was raised, not that the report was
    // delivered.
    EXPECT_TRUE(error.DetectComError(owner, kTimeout));
    EXPECT_EQ(StatusRows(), "");
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[W] DevErrRpt DetectComError dropped, no handler. [0101] Level[7] Cd[TimeOut]"),
              1u)
        << log;
}

// Both reports carry the device's last exchange as their time, and the
// failure run starts at the exchange that failed first, not at the call.
TEST_F(RS485DeviceErrorTest, ReportsCarryTheTimesOfTheExchanges) {
    // Stands in for the handler that writes the status log and keeps each report as text, so its
    // time can be compared.
    auto recorder = std::make_shared<testing_support::RecordingDeviceErrorReport>();
    DeviceErrorReport::SetHandler(recorder);
    FakeErrorOwner owner;
    RS485DeviceError error;
    // The first failed exchange lies before the call, and the run counts from this time.
    owner.last_response = std::make_shared<TimeStamp>(*TimeStamp::ParseDateTime("2024-05-01 09:59:30"));
    EXPECT_FALSE(error.DetectComError(owner, DeviceConnectionUtility::kStatusParityError));
    AtSecond(30);
    owner.last_response = std::make_shared<TimeStamp>(*TimeStamp::ParseDateTime("2024-05-01 10:00:25"));
    // Raised only 30 seconds after the first call, because the run began at 09:59:30. The two
    // exchanges are just 55 seconds apart, so the run is measured up to the clock, not up to the
    // last exchange.
    EXPECT_TRUE(error.DetectComError(owner, DeviceConnectionUtility::kStatusFramingError));
    AtSecond(100);
    owner.last_response = std::make_shared<TimeStamp>(*TimeStamp::ParseDateTime("2024-05-01 10:01:39"));
    EXPECT_FALSE(error.RecoverComError(owner));
    AtSecond(160);
    owner.last_response = std::make_shared<TimeStamp>(*TimeStamp::ParseDateTime("2024-05-01 10:02:39"));
    EXPECT_TRUE(error.RecoverComError(owner));
    // The rows name the failure that completed the run, FramingError, not the ParityError that
    // began it, and the recovery keeps that name.
    const std::vector<std::string> expected = {
        "DetectComError 2024-05-01 10:00:25 7 0101 FramingError ||",
        "RecoverComError 2024-05-01 10:02:39 R7 0101 FramingError ||",
    };
    EXPECT_EQ(recorder->reports, expected);
}

}  // namespace
}  // namespace orvf
