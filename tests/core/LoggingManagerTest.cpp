// The logging manager under a temporary root: the reload of unrecovered
// errors from real status-log day files, the controllers a start makes for
// each channel table and control mode, the stop with its 0 % broadcast, the
// routing of a backward flow and of the analog control's wake-up, and a stop
// racing the readers on other threads.

#include "core/LoggingManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control/OutputControlRs485DeviceManager.h"
#include "control/RS485OutputControlAdapter.h"
#include "control/SelfConsumptionControl.h"
#include "core/LoggingTestSupport.h"
#include "core/OrvalenLoggerStateManager.h"
#include "database/StatusLogDataBase.h"
#include "echonet/EchonetChannelController.h"
#include "foundation/Clock.h"
#include "foundation/ErrorRateLog.h"
#include "foundation/FileUtil.h"
#include "foundation/StringUtil.h"
#include "foundation/TimeStamp.h"
#include "rs485/DiDoController.h"
#include "rs485/RS485ChannelController.h"
#include "rs485/RS485DeviceController.h"
#include "rs485/RS485OutputControl.h"
#include "support/LogCapture.h"
#include "support/WaitFor.h"

namespace orvf {
namespace logging_test {
namespace {

using namespace std::chrono_literals;

// One status-log row to be stored. The time is text such as 2024-05-10 08:00:00 because Insert
// parses it. In these tests levels 1 and 2 open device errors, 9 opens an output-control error,
// and R or R9 closes either kind. An error and its recovery belong together when physical_id and
// code are both equal.
struct StatusRow {
    std::string time;
    std::string level;
    std::string physical_id;
    std::string code;
};

// Stores the rows in the given order with the same detail, device and node texts, so they differ
// only in time, level, physical id and code. A failed ASSERT here leaves this helper alone: the
// calling test records the failure but runs on.
void Insert(const std::vector<StatusRow>& rows) {
    for (const StatusRow& row : rows) {
        ASSERT_TRUE(StatusLogDataBase::GetInstance()->InsertStatusLog(
            TimeStamp::ParseDateTime(row.time).get(), row.level, row.physical_id, row.code, "detail", "DEV", "N1"))
            << row.time << " " << row.level;
    }
}

// "time level physicalId/code" of a loaded row.
std::string Describe(const StatusLogData& row) {
    // An empty time marks a record that holds no row, so it becomes an empty text. The tests
    // compare with "" to say that no output-control row was found.
    if (row.time.empty()) return "";
    return row.time + " " + row.errorLevel + " " + row.physicalId + "/" + row.errorCode;
}

// The order of the rows is kept, so comparing the texts with an expected list also checks the
// order in which the manager returns its errors.
std::vector<std::string> Describe(const std::vector<StatusLogData>& rows) {
    std::vector<std::string> texts;
    for (const StatusLogData& row : rows) texts.push_back(Describe(row));
    return texts;
}

class LoggingManagerTest : public LoggingTest {};

// What one start loads from the status log, row by row in time order, over
// the fourteen days before today plus today.
TEST_F(LoggingManagerTest, UnrecoveredErrorsAreReloadedFromTheStatusLog) {
    // The last three fields are independent results of one load. has_status_error tells whether an
    // output-control error is still open, while last_status_row is the newest such row even if it
    // was recovered. That is why a case can expect false together with a row text.
    struct Case {
        const char* name;
        std::vector<StatusRow> rows;
        std::vector<std::string> device_errors;
        bool has_status_error;
        std::string last_status_row;
    };
    // Errors sort by physical id and then code, not by time: 0101/E1, 0101/E9, 0102/E2, with E9
    // represented by its row of 05-15. In the range case, fourteen days before 2024-05-15 is
    // 2024-05-01 00:00:00, so a row one second earlier is left out and one at that second counts.
    // The E2 recovery at that second finds its error outside the range and closes nothing. The old
    // level 9 row leaves no last row either.
    const std::vector<Case> cases = {
        {"a recovery closes its error",
         {{"2024-05-10 08:00:00", "1", "0101", "E1"}, {"2024-05-10 09:00:00", "R", "0101", "E1"}},
         {},
         false,
         ""},
        {"errors come back in key order, the newest row of a key kept",
         {{"2024-05-14 08:00:00", "2", "0102", "E2"},
          {"2024-05-14 09:00:00", "1", "0101", "E9"},
          {"2024-05-14 10:00:00", "1", "0101", "E1"},
          {"2024-05-15 09:00:00", "1", "0101", "E9"}},
         {"2024-05-14 10:00:00 1 0101/E1", "2024-05-15 09:00:00 1 0101/E9", "2024-05-14 08:00:00 2 0102/E2"},
         false,
         ""},
        {"an output-control error recovered: none unrecovered, its row still the last",
         {{"2024-05-12 08:00:00", "9", "0103", "C9"}, {"2024-05-12 08:30:00", "R9", "0103", "C9"}},
         {},
         false,
         "2024-05-12 08:00:00 9 0103/C9"},
        {"an open output-control error and the last of them",
         {{"2024-05-12 08:00:00", "9", "0103", "C1"},
          {"2024-05-13 08:00:00", "9", "0104", "C2"},
          {"2024-05-13 09:00:00", "R9", "0104", "C2"}},
         {},
         true,
         "2024-05-13 08:00:00 9 0104/C2"},
        {"either recovery closes both kinds of one key",
         {{"2024-05-11 08:00:00", "1", "0101", "E1"},
          {"2024-05-11 08:00:01", "9", "0101", "E1"},
          {"2024-05-11 09:00:00", "R9", "0101", "E1"},
          {"2024-05-11 10:00:00", "9", "0102", "E2"},
          {"2024-05-11 11:00:00", "R", "0102", "E2"}},
         {},
         false,
         "2024-05-11 10:00:00 9 0102/E2"},
        {"an error and its recovery in day files days apart; detected again after it",
         {{"2024-05-02 23:59:59", "2", "0101", "E1"},
          {"2024-05-05 00:00:00", "R", "0101", "E1"},
          {"2024-05-15 09:59:59", "2", "0101", "E1"}},
         {"2024-05-15 09:59:59 2 0101/E1"},
         false,
         ""},
        {"rows of other levels neither open nor close",
         {{"2024-05-14 08:00:00", "1", "0101", "E1"},
          {"2024-05-14 08:01:00", "7", "0101", "E1"},
          {"2024-05-14 08:02:00", "R7", "0101", "E1"},
          {"2024-05-14 08:03:00", "3", "0101", "E1"},
          {"2024-05-14 08:04:00", "S", "0101", "E1"},
          {"2024-05-14 08:05:00", "R8", "0101", "E1"}},
         {"2024-05-14 08:00:00 1 0101/E1"},
         false,
         ""},
        {"the range begins at 00:00 UTC fourteen days back and ends now",
         {{"2024-04-30 23:59:59", "1", "0101", "OLD"},
          {"2024-04-30 23:59:59", "9", "0109", "OLD"},
          {"2024-05-01 00:00:00", "1", "0101", "FIRST"},
          {"2024-04-30 23:00:00", "1", "0102", "E2"},
          {"2024-05-01 00:00:00", "R", "0102", "E2"},
          {"2024-05-15 10:00:01", "1", "0101", "LATER"}},
         {"2024-05-01 00:00:00 1 0101/FIRST"},
         false,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot root;
        // The range is reckoned from the clock, so it is fixed before the load. With a running
        // clock the dated rows would soon fall out of the fourteen days.
        Clock::Set(TimeStamp::ParseDateTime(kNow)->GetTimestamp());
        Insert(c.rows);
        LogCapture capture;
        Logging()->LoadUnrecoveredErrFromDatBase();
        EXPECT_EQ(Describe(Logging()->GetUnrecoveredDeviceErrors()), c.device_errors);
        EXPECT_EQ(Logging()->HasUnrecoveredStatusError(), c.has_status_error);
        EXPECT_EQ(Describe(Logging()->GetUnrecoveredStatusLog()), c.last_status_row);
        const std::string log = capture.Finish();
        // The line tells that rows were found, not that errors remain. The first case logs it too,
        // although its only error was recovered and the list comes back empty.
        EXPECT_EQ(LogCapture::Count(log, "[I] LgMgr LoadUnrecoveredErrFromDatBase : dev err loaded."), 1u) << log;
    }
}

// Rows only from before the range: nothing is loaded and what the last load
// found stays; a load that finds rows replaces all three results.
TEST_F(LoggingManagerTest, ALoadWithoutRowsKeepsWhatTheLastOneFound) {
    // One device error and one output-control error, so that each of the three results holds
    // something the next load could wrongly clear.
    Insert({{"2024-05-15 08:00:00", "1", "0101", "E1"}, {"2024-05-15 08:00:00", "9", "0103", "C9"}});
    Logging()->LoadUnrecoveredErrFromDatBase();
    ASSERT_EQ(Describe(Logging()->GetUnrecoveredDeviceErrors()),
              (std::vector<std::string>{"2024-05-15 08:00:00 1 0101/E1"}));

    // Sixteen days on, those rows are older than the range.
    Clock::Set(TimeStamp::ParseDateTime("2024-05-31 10:00:00")->GetTimestamp());
    LogCapture capture;
    // Counted from 2024-05-31, the range opens on 2024-05-17, two days after the stored rows. The
    // load finds no row and leaves the earlier results alone.
    Logging()->LoadUnrecoveredErrFromDatBase();
    EXPECT_EQ(Describe(Logging()->GetUnrecoveredDeviceErrors()),
              (std::vector<std::string>{"2024-05-15 08:00:00 1 0101/E1"}));
    EXPECT_TRUE(Logging()->HasUnrecoveredStatusError());
    EXPECT_EQ(Describe(Logging()->GetUnrecoveredStatusLog()), "2024-05-15 08:00:00 9 0103/C9");
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[I] LgMgr LoadUnrecoveredErrFromDatBase : dev no err."), 1u) << log;

    // A lone recovery of a key that has no error opens and closes nothing, but it is a row within
    // the range. That is enough for the load to replace the old results, here with empty ones.
    Insert({{"2024-05-30 08:00:00", "R", "0199", "X"}});
    Logging()->LoadUnrecoveredErrFromDatBase();
    EXPECT_TRUE(Logging()->GetUnrecoveredDeviceErrors().empty());
    EXPECT_FALSE(Logging()->HasUnrecoveredStatusError());
    EXPECT_EQ(Describe(Logging()->GetUnrecoveredStatusLog()), "");
}

// Which controllers a start makes: one per channel with devices to log,
// none for the ECHONET Lite channel 4; then the ECHONET Lite and contact-input
// controllers and, without self-consumption control, output control when
// it is enabled.
TEST_F(LoggingManagerTest, AStartMakesTheControllersOfTheChannelTable) {
    // channel_numbers and device_counts run in parallel: entry i of both describes the i-th
    // controller of the list. output_control tells whether the start must also make the
    // output-control manager.
    struct Case {
        const char* name;
        std::string channels;
        std::string general;
        std::vector<int> channel_numbers;
        std::vector<std::size_t> device_counts;
        bool output_control;
    };
    // The second argument of Channel is its number of devices. In the third case the table 3, 1,
    // 4, 2 loses channel 1, which has no devices, and channel 4, which belongs to ECHONET Lite.
    // Controllers 3 and 2 remain, with 1 and 31 devices. The last case enables both controls, and
    // self-consumption wins.
    const std::vector<Case> cases = {
        {"one channel", Channel(1, 2), "", {1}, {2}, false},
        {"only the ECHONET Lite channel", Channel(4, 3), kOutputControl, {}, {}, true},
        {"channels without addresses are skipped, list order kept",
         Channel(3, 1) + Channel(1, 0) + Channel(4, 2) + Channel(2, 31),
         kOutputControl,
         {3, 2},
         {1, 31},
         true},
        {"self-consumption control instead of output control", Channel(1, 1), kOutputControl + SelfConsumption(1, 0),
         {1}, {1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot root;
        LoadPlant(Plant(c.channels, c.general));
        LogCapture capture;
        Logging()->StartLogging();
        EXPECT_TRUE(Logging()->IsLogging());

        // The list and the other controllers are held here across the stop. The manager's getters
        // give null afterwards, so these copies are the only way to check that the objects
        // themselves were stopped.
        const auto controllers = Logging()->GetChannelControllers();
        ASSERT_NE(controllers, nullptr);
        std::vector<int> numbers;
        std::vector<std::size_t> counts;
        for (const auto& controller : *controllers) {
            numbers.push_back(controller->GetChannelNumber());
            counts.push_back(controller->GetDeviceControllers().size());
            EXPECT_TRUE(controller->IsStarted());
            EXPECT_TRUE(controller->IsRunning());
        }
        EXPECT_EQ(numbers, c.channel_numbers);
        EXPECT_EQ(counts, c.device_counts);
        // Both are expected in each case, even in the one whose channel list is empty: they do not
        // depend on a serial channel having devices.
        const auto echonet = Logging()->GetEchonetChannelController();
        const auto dido = Logging()->GetDiDoController();
        ASSERT_NE(echonet, nullptr);
        ASSERT_NE(dido, nullptr);
        EXPECT_TRUE(echonet->IsStarted());
        EXPECT_TRUE(dido->IsTimerRunning());
        const auto output_control = Logging()->GetOutputControlRs485DeviceManager();
        EXPECT_EQ(output_control != nullptr, c.output_control);
        if (output_control) {
            EXPECT_TRUE(output_control->IsRunning());
        }

        Logging()->StopLogging();
        EXPECT_FALSE(Logging()->IsLogging());
        // After a stop the getter gives null, not an empty list. Readers on other threads must
        // therefore take the pointer once, test it and work on that copy.
        EXPECT_EQ(Logging()->GetChannelControllers(), nullptr);
        EXPECT_EQ(Logging()->GetEchonetChannelController(), nullptr);
        EXPECT_EQ(Logging()->GetDiDoController(), nullptr);
        EXPECT_EQ(Logging()->GetOutputControlRs485DeviceManager(), nullptr);
        // What a reader kept is stopped, and still there.
        for (const auto& controller : *controllers) {
            EXPECT_FALSE(controller->IsStarted());
            EXPECT_FALSE(controller->IsRunning());
        }
        EXPECT_FALSE(echonet->IsStarted());
        EXPECT_FALSE(dido->IsTimerRunning());
        if (output_control) {
            EXPECT_FALSE(output_control->IsRunning());
        }

        const std::string log = capture.Finish();
        // The case has no field for the mode, so it is read from the settings text by its element
        // name. A change of that name in the settings needs the same change here, or the expected
        // counts below turn round.
        const bool self_consumption = c.general.find("selfConsumptionControl") != std::string::npos;
        EXPECT_EQ(LogCapture::Count(log, "[D] LgMgr use SCCtl"), self_consumption ? 1u : 0u) << log;
        // The output-control start is entered whenever self-consumption is off, even with output
        // control disabled. Only the second message, checked next, tells that a manager was made:
        // the first case expects one of the former and none of the latter.
        EXPECT_EQ(LogCapture::Count(log, "[D] LgMgr OCCtl StartLogging"), self_consumption ? 0u : 1u) << log;
        EXPECT_EQ(LogCapture::Count(log, "[D] LgMgr use OCCtl"), c.output_control ? 1u : 0u) << log;
    }
}

// Devices whose definition cannot be used are not polled: a channel keeps
// its other devices, a channel left without any gets no controller.
TEST_F(LoggingManagerTest, RefusedDevicesAreNotPolled) {
    // rfind changes the last device of channel 1, so its first device stays usable. If the text
    // were not found, replace would throw out_of_range at npos, so a changed helper text cannot go
    // unnoticed.
    const std::string file = "<deviceSettingFile>SamplePcs</deviceSettingFile>";
    std::string first = Channel(1, 2);
    first.replace(first.rfind(file), file.size(), "<deviceSettingFile>../SamplePcs</deviceSettingFile>");
    std::string second = Channel(2, 1);
    // The only device of channel 2 names a definition that does not exist. The channel is left
    // without devices, and the list below holds one controller, not two.
    second.replace(second.find(file), file.size(), "<deviceSettingFile>Missing</deviceSettingFile>");
    LoadPlant(Plant(first + second, kOutputControl));
    // A usable definition where the name outside the folder points.
    ASSERT_TRUE(FileUtil::CopyFile(FileUtil::GetDeviceXmlDirPath() + "/SamplePcs.xml",
                                   FileUtil::GetDeviceXmlDirPath() + "/../SamplePcs.xml"));
    LogCapture capture;
    Logging()->StartLogging();
    const auto controllers = Logging()->GetChannelControllers();
    ASSERT_NE(controllers, nullptr);
    // The size is asserted, not merely expected, because calling front on an empty list is
    // undefined behaviour.
    ASSERT_EQ(controllers->size(), 1u);
    EXPECT_EQ(controllers->front()->GetChannelNumber(), 1);
    ASSERT_EQ(controllers->front()->GetDeviceControllers().size(), 1u);
    EXPECT_EQ(controllers->front()->GetDeviceControllers().front()->GetAddress(), 1);
    Logging()->StopLogging();
    const std::string log = capture.Finish();
    // The key is the channel followed by the address, two digits each: 0102 is address 2 on
    // channel 1, and 0201 is address 1 on channel 2.
    EXPECT_EQ(LogCapture::Count(log, "[E] LgInfDev Device definition not loaded, device not polled. key:[0102]"), 1u)
        << log;
    EXPECT_EQ(LogCapture::Count(log, "[E] LgInfDev Device definition not loaded, device not polled. key:[0201] "
                                     "file:[Missing]"),
              1u)
        << log;
}

// Without loaded settings nothing starts; a second start only reloads; a
// stop while stopped releases nothing; the output-control start keeps the
// one manager it made.
TEST_F(LoggingManagerTest, StartsAndStopsThatFindNothingToDoChangeNothing) {
    LogCapture capture;
    // No plant is loaded yet, so the start gives 0 and makes nothing. It still reads the status
    // log, which the count at the end of this test includes.
    EXPECT_EQ(Logging()->StartLogging(), 0);
    EXPECT_FALSE(Logging()->IsLogging());
    EXPECT_EQ(Logging()->GetChannelControllers(), nullptr);
    EXPECT_EQ(Logging()->GetDiDoController(), nullptr);

    LoadPlant(Plant(Channel(1, 1), kOutputControl));
    EXPECT_EQ(Logging()->StartLogging(), 1);
    const auto controllers = Logging()->GetChannelControllers();
    const auto manager = Logging()->GetOutputControlRs485DeviceManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(Logging()->StartLogging(), 0);
    // Comparing the shared pointers shows that it is the very same list. A second start that built
    // an equal new one would fail here.
    EXPECT_EQ(Logging()->GetChannelControllers(), controllers);
    EXPECT_EQ(Logging()->StartOutputControlLogging(), 1);
    EXPECT_EQ(Logging()->GetOutputControlRs485DeviceManager(), manager);

    Logging()->StopLogging();
    Logging()->StopLogging();
    EXPECT_FALSE(Logging()->IsLogging());
    EXPECT_FALSE(manager->IsRunning());

    const std::string log = capture.Finish();
    // Three calls of StartLogging give three loads: the one without settings, the one that
    // started, and the one that found logging running. The direct output-control start adds none.
    EXPECT_EQ(LogCapture::Count(log, "[I] LgMgr LoadUnrecoveredErrFromDatBase : dev no err."), 3u) << log;
    // The output-control start is entered twice, once within the successful start and once by the
    // direct call. Only the first finds no manager and makes one, hence the single line checked
    // next.
    EXPECT_EQ(LogCapture::Count(log, "[D] LgMgr OCCtl StartLogging"), 2u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[D] LgMgr use OCCtl"), 1u) << log;
}

// A stop in self-consumption mode tells every channel's PCSs 0 % once and
// keeps the stored rate for the next start.
TEST_F(LoggingManagerTest, AStopInSelfConsumptionModeBroadcastsZeroOnceAndKeepsTheRate) {
    LoadPlant(Plant(Channel(1, 2) + Channel(2, 1), SelfConsumption(1, 0)));
    // Output-controlled PCSs that take the broadcast "limit on" query.
    std::string pcs = StringUtil::ReadFile(FileUtil::GetDeviceXmlDirPath() + "/SamplePcs.xml");
    // Three edits to the sample definition: the battery sub-device goes, an O-control sequence is
    // added, and a "limit on" operation is put before Stop. They must be on disk before
    // StartLogging, which reads the definitions when it makes the device controllers.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"<lggrdev:SubDeviceInfo DeviceNo=\"1\"><lggrdev:DeviceType>Battery</lggrdev:DeviceType>"
              "</lggrdev:SubDeviceInfo>",
              ""},
             {"</lggrdev:OperationSequence>",
              "</lggrdev:OperationSequence><lggrdev:OperationSequence Mode=\"O-control\" SequenceId=\"2\">"
              "<lggrdev:OperationId>3</lggrdev:OperationId></lggrdev:OperationSequence>"},
             {"<lggrdev:OperationInfo Mode=\"Stop\"",
              "<lggrdev:OperationInfo Mode=\"limit on\" OperationId=\"7\"><lggrdev:Query QueryId=\"3\" "
              "Function=\"6\" Address=\"0x0300\"/></lggrdev:OperationInfo><lggrdev:OperationInfo Mode=\"Stop\""}}) {
        // Only the first match is replaced. A text that is not found ends the test, since a
        // half-edited definition would make the later broadcast check fail for a reason hard to
        // see.
        const std::size_t at = pcs.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        pcs.replace(at, from.size(), to);
    }
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the start reads it.
    std::ofstream(FileUtil::GetDeviceXmlDirPath() + "/SamplePcs.xml", std::ios::trunc) << pcs;
    // The channels see the control as the daemon registers it.
    RS485OutputControl::Register(std::make_shared<RS485OutputControlAdapter>(nullptr));
    // Clears the registration when the test ends, also when an ASSERT returns early. Otherwise the
    // adapter would stay registered for the tests that follow.
    struct Unregister {
        ~Unregister() { RS485OutputControl::Register(nullptr); }
    } unregister;
    SelfConsumptionControl* control = SelfConsumptionControl::GetInstance();
    Logging()->StartLogging();
    EXPECT_TRUE(control->GetDeviceCheckFlag());
    // A rate other than zero, so that a stop which stored its broadcast value would show in the
    // last check. The rate is set after the start and must outlive the stop.
    control->SetOutputRate(42.5f);
    const auto controllers = Logging()->GetChannelControllers();
    ASSERT_NE(controllers, nullptr);
    ASSERT_EQ(controllers->size(), 2u);

    LogCapture capture;
    Logging()->StopLogging();
    const std::string log = capture.Finish();
    for (const auto& controller : *controllers) {
        SCOPED_TRACE(controller->GetChannelNumber());
        // The line is counted for each channel, not for each device: channel 1 has two PCSs and
        // still expects one. The numbers carry six decimals, so the text must match to the digit.
        const std::string line = "[V] 485ChCtl <C" + std::to_string(controller->GetChannelNumber()) +
                                 "> SendDeviceBroadcast OCtl -1.000000, 0.000000";
        EXPECT_EQ(LogCapture::Count(log, line), 1u) << log;
        EXPECT_FALSE(controller->IsStarted());
    }
    EXPECT_FLOAT_EQ(control->GetOutputRate(), 42.5f);
}

// Without self-consumption control a stop broadcasts nothing.
TEST_F(LoggingManagerTest, AStopWithoutSelfConsumptionBroadcastsNothing) {
    LoadPlant(Plant(Channel(1, 2)));
    Logging()->StartLogging();
    const auto controllers = Logging()->GetChannelControllers();
    // Without running channels the count of zero below would hold for the wrong reason.
    ASSERT_NE(controllers, nullptr);
    LogCapture capture;
    Logging()->StopLogging();
    EXPECT_EQ(LogCapture::Count(capture.Finish(), "SendDeviceBroadcast"), 0u);
}

// A backward flow reaches the device controllers only while logging runs
// with self-consumption control; behaviour 1 answers UPR with zero output.
TEST_F(LoggingManagerTest, ABackwardFlowIsAnsweredByTheSelfConsumptionSetting) {
    // handled is what HandleBackwardFlow returns, state_after the state kept by the state manager,
    // and pending_action the state each device controller is left with.
    struct Case {
        const char* name;
        std::string general;
        bool logging;
        int handled;
        int state_after;
        int pending_action;
    };
    // Each case begins with state 3. With behaviour 0 the state stays 3 and is handed to the
    // devices. With behaviour 1 the output rate becomes 0, the state returns to 0 and the devices
    // are given nothing. Unhandled cases keep state 3 and leave the devices at 0.
    const std::vector<Case> cases = {
        {"stop command", SelfConsumption(1, 0), true, 1, 3, 3},
        {"zero output", SelfConsumption(1, 1), true, 1, 0, 0},
        {"zero output, analog mode", SelfConsumption(2, 1), true, 1, 0, 0},
        {"no self-consumption control", "", true, 0, 3, 0},
        {"logging stopped", SelfConsumption(1, 0), false, 0, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot root;
        LoadPlant(Plant(Channel(1, 2) + Channel(2, 1), c.general));
        Logging()->StartLogging();
        // Taken before the possible stop, because the manager no longer gives its controllers
        // afterwards. The stopped case can then still show that its devices were left untouched.
        const auto devices = Devices();
        ASSERT_EQ(devices.size(), 3u);
        if (!c.logging) Logging()->StopLogging();
        SelfConsumptionControl::GetInstance()->SetOutputRate(50.0f);
        OrvalenLoggerStateManager::GetInstance()->SetBackwardFlowState(3);

        EXPECT_EQ(Logging()->HandleBackwardFlow(), c.handled);
        EXPECT_EQ(OrvalenLoggerStateManager::GetInstance()->GetBackwardFlowState(), c.state_after);
        for (const auto& device : devices) EXPECT_EQ(device->GetBackwardFlowState(), c.pending_action);
        const bool zeroed = c.handled == 1 && c.state_after == 0;
        // Three outcomes for the 50 set above: 0 when the flow was answered with zero output, 100
        // without self-consumption settings, where the set rate does not show, and 50 otherwise.
        // The stopped case has such settings and keeps 50.
        EXPECT_FLOAT_EQ(SelfConsumptionControl::GetInstance()->GetOutputRate(),
                        zeroed ? 0.0f : (c.general.empty() ? 100.0f : 50.0f));
        Logging()->StopLogging();
    }
}

// The analog control's wake-up reaches every channel only in analog mode.
TEST_F(LoggingManagerTest, RequestExecuteWakesTheChannelsInAnalogModeOnly) {
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        TestRoot root;
        LoadPlant(Plant(Channel(1, 1) + Channel(2, 1), SelfConsumption(mode, 0)));
        LogCapture capture;
        // Called while no channel exists: the call must return without harm, and its log line
        // counts towards the two expected below.
        Logging()->RequestExecute();
        Logging()->StartLogging();
        Logging()->RequestExecute();
        Logging()->StopLogging();
        const std::string log = capture.Finish();
        EXPECT_EQ(LogCapture::Count(log, "[D] LgMgr RequestExecute call"), 2u) << log;
        // The mode is judged before the channels are looked at, so in mode 1 both calls are
        // refused, the one before the start included.
        EXPECT_EQ(LogCapture::Count(log, "[E] LgMgr RequestExecute return not ana setting"), mode == 2 ? 0u : 2u);
        // Two calls give one wake-up for each channel in mode 2, since the first call came before
        // the start and found no channel.
        EXPECT_EQ(LogCapture::Count(log, "[D] 485ChCtl <C1> Rq WakeUp"), mode == 2 ? 1u : 0u) << log;
        EXPECT_EQ(LogCapture::Count(log, "[D] 485ChCtl <C2> Rq WakeUp"), mode == 2 ? 1u : 0u) << log;
    }
}

// Error-rate lines come from every device of the running channels; the
// ECHONET Lite operations answer 0 and "" while none runs.
TEST_F(LoggingManagerTest, ReadersWorkOnTheRunningControllersOnly) {
    const auto time = std::shared_ptr<TimeStamp>(TimeStamp::Now());
    const LoggingManager::ParameterMap parameters = {{"ClassCode", "0x027D"}, {"EPC", "0xE2"}};
    Logging()->WriteErrorRateLog(time);
    EXPECT_EQ(Logging()->WriteToEchonetDevice(parameters), 0);
    EXPECT_EQ(Logging()->ReadFromEchonetDevice(parameters), "");

    LoadPlant(Plant(Channel(1, 2) + Channel(2, 1)));
    LogCapture capture;
    ErrorRateLog::Init();
    Logging()->StartLogging();
    const auto devices = Devices();
    Logging()->WriteErrorRateLog(time);
    Logging()->WriteErrorRateLog(time);
    Logging()->StopLogging();
    Logging()->WriteErrorRateLog(time);
    ErrorRateLog::Close();
    capture.Finish();
    ASSERT_EQ(devices.size(), 3u);
    for (const auto& device : devices) {
        // Of the four calls of WriteErrorRateLog, the first comes before the start and the last
        // after the stop. The two in between write one line for each of the three devices.
        EXPECT_EQ(LogCapture::Count(capture.AllLogs(), "PhId:[" + device->GetDeviceKey() + "]"), 2u);
    }
    EXPECT_EQ(Logging()->WriteToEchonetDevice(parameters), 0);
}

// Starts from the main thread and a command thread at once make one set of
// controllers: the second start finds logging running.
TEST_F(LoggingManagerTest, StartsAtTheSameTimeMakeOneSetOfControllers) {
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        TestRoot root;
        LoadPlant(Plant(Channel(1, 1) + Channel(2, 1), kOutputControl));
        LogCapture capture;
        std::atomic<int> ready{0};
        // A meeting point: each thread counts itself in and yields until both are there, so the
        // two calls of StartLogging overlap as closely as possible. Without it the main thread
        // could finish its start before the other one runs.
        auto start = [&] {
            ++ready;
            while (ready < 2) std::this_thread::yield();
            Logging()->StartLogging();
        };
        std::thread command(start);
        start();
        command.join();
        const auto controllers = Logging()->GetChannelControllers();
        ASSERT_NE(controllers, nullptr);
        // Two channels give two controllers; four would mean that both starts had built their own.
        EXPECT_EQ(controllers->size(), 2u);
        Logging()->StopLogging();
        const std::string log = capture.Finish();
        // Both starts read the status log, also the one that then finds logging running. Only one
        // goes on to make the output-control manager.
        EXPECT_EQ(LogCapture::Count(log, "LoadUnrecoveredErrFromDatBase : dev no err."), 2u) << log;
        EXPECT_EQ(LogCapture::Count(log, "[D] LgMgr use OCCtl"), 1u) << log;
    }
}

// A stop (from two threads at once) racing the backward-flow handling of
// the contact-input timer and the error-rate lines of the summary timer,
// in both self-consumption answers; the sanitizers watch every round.
TEST_F(LoggingManagerTest, AStopRacingTheReadersRunsClean) {
    constexpr int kRounds = 100;
    const auto time = std::shared_ptr<TimeStamp>(TimeStamp::Now());
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // The behaviour alternates with the round: even rounds hand the flow to the device
        // controllers, odd rounds set the output rate to zero. Both paths thus meet the stop fifty
        // times.
        LoadPlant(Plant(Channel(1, 3) + Channel(2, 3), SelfConsumption(1, round % 2)));
        // With self-consumption control the start gives 0 although logging begins, so the return
        // value cannot tell success here. The next line asks for the state itself.
        ASSERT_EQ(Logging()->StartLogging(), 0);
        ASSERT_TRUE(Logging()->IsLogging());

        std::atomic<bool> stopped{false};
        std::atomic<int> ready{0};
        std::thread contact_timer([&] {
            ++ready;
            do {
                // The pointer is taken once for each pass and held to its end, so a stop in
                // between cannot destroy the controller in use. Once the manager gives null, the
                // flow goes directly to the state manager.
                if (const auto dido = Logging()->GetDiDoController()) {
                    dido->DetectBackwardProc(3);
                } else {
                    OrvalenLoggerStateManager::GetInstance()->DetectBackwardFlow(3);
                }
            } while (!stopped);
        });
        std::atomic<std::size_t> devices_seen{0};
        std::thread summary_timer([&] {
            ++ready;
            do {
                Logging()->WriteErrorRateLog(time);
                // The walk goes over a held list, which stays valid when the stop makes the
                // manager let go of it. Asking the manager again inside the loop could give null
                // halfway.
                if (const auto controllers = Logging()->GetChannelControllers()) {
                    for (const auto& controller : *controllers) {
                        devices_seen += controller->GetDeviceControllers().size();
                    }
                }
            } while (!stopped);
        });
        // Both readers are known to be running before the first stop, so the stops meet readers at
        // work instead of threads still being created.
        ASSERT_TRUE(WaitFor([&] { return ready == 2; }, 10s));
        std::thread command([&] { Logging()->StopLogging(); });
        Logging()->StopLogging();
        command.join();
        // Set only after both stops have returned, so the readers keep calling throughout the
        // stop. They are joined before the next round loads its plant.
        stopped = true;
        contact_timer.join();
        summary_timer.join();

        EXPECT_FALSE(Logging()->IsLogging());
        EXPECT_EQ(Logging()->GetChannelControllers(), nullptr);
        EXPECT_EQ(Logging()->HandleBackwardFlow(), 0);
    }
}

}  // namespace
}  // namespace logging_test
}  // namespace orvf
