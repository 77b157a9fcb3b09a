/*
 * Builds what a test of the output control runs on: plant settings as XML text, the daemon's
 * schedule files, and a simulated daemon that reads those files. A test's SetUp first runs the
 * fixture's, which makes the root and fixes the clock; it then loads a plant, fills the schedule
 * and starts the simulator. Clock, settings and manager are shared by the whole process, so
 * TearDown has to put them back for the next test.
 */
#pragma once

// What the output-control tests share: a plant with output control, the two
// sockets under the test root, the simulated output-control daemon on one of
// them, and the settable clock.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "PvocdSimulator.h"
#include "control/OutputControlManager.h"
#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/TimeStamp.h"
#include "foundation/XmlNode.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingXmlManager.h"
#include "support/SqliteShell.h"
#include "support/TestRoot.h"

namespace orvf {
namespace oc_test {

using namespace std::chrono_literals;

inline void SetClock(const std::string& text) { Clock::Set(TimeStamp::ParseDateTime(text)->GetTimestamp()); }

inline void AdvanceSeconds(long long seconds) {
    // TimeDiff counts microseconds, so 30 seconds become 30000000.
    Clock::Advance(static_cast<Poco::Timestamp::TimeDiff>(seconds) * 1000000);
}

inline std::int64_t Epoch(const std::string& text) {
    return TimeStamp::ToEpochSeconds(std::shared_ptr<TimeStamp>(TimeStamp::ParseDateTime(text)));
}

// Both values go into the XML as they stand: {"100", "200"} gives a ratedOutput of 100 and a
// solarBatteryPower of 200.
struct Pcs {
    std::string rated;
    std::string solar;
};

// The five elements output control needs, plus the certified capacity when
// given; sales type 1: the purchase meter (device 11) steers the rate.
inline std::string General(const std::string& capacity, int sales_type = 0, const std::string& cloud_url = "") {
    std::string text = "<outputControlPlantId>OC-1</outputControlPlantId>"
                       "<outputControlStandAlone>0</outputControlStandAlone>"
                       "<outputScheduleInformationServerUrl>https://schedule.example/api</outputScheduleInformationServerUrl>"
                       "<electricitySalesType>" + std::to_string(sales_type) + "</electricitySalesType>"
                       "<outputControlElectricityMeter>11</outputControlElectricityMeter>";
    // An empty capacity leaves the element out instead of writing it empty, which lets a test
    // start without a certified capacity.
    if (!capacity.empty()) text += "<facilityCertifiedCapacity>" + capacity + "</facilityCertifiedCapacity>";
    if (!cloud_url.empty()) text += "<serverUrl>" + cloud_url + "</serverUrl><cloudCooperation>1</cloudCooperation>";
    return text;
}

inline std::string Plant(const std::string& general, const std::vector<Pcs>& pcs_list) {
    std::string pcs_text;
    int number = 1;
    // Names follow the order of the list from 1, so the first entry is PCS-1.
    for (const Pcs& pcs : pcs_list) {
        pcs_text += "<pcs pcsName=\"PCS-" + std::to_string(number++) + "\"><pcsGeneral><ratedOutput>" + pcs.rated +
                    "</ratedOutput><solarBatteryPower>" + pcs.solar + "</solarBatteryPower></pcsGeneral></pcs>";
    }
    return "<logger loggerId=\"L1\" plantId=\"P1\" serial=\"S1\"><general>" + general +
           "</general><deviceList><pcsList>" + pcs_text +
           "</pcsList></deviceList><channelList maxDeviceId=\"31\"></channelList></logger>";
}

// Loads the plant and lets output control read it, as a load in the daemon
// does.
inline void LoadPlant(const std::string& text) {
    // A failed ASSERT returns from this function only: the manager is then not updated, yet the
    // calling test goes on.
    ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(XmlNode::ParseString(text)));
    OutputControlManager::GetInstance()->UpdateOutputControlSetting();
}

inline std::string DaemonSocket() {
    return FileUtil::Rooted(LoggerSettingXmlManager::GetInstance()->GetOutputControlSocketPath());
}
inline std::string LoggerSocket() {
    return FileUtil::Rooted(LoggerSettingXmlManager::GetInstance()->GetLoggerSocketPath());
}
inline std::string ScheduleFile() {
    return FileUtil::GetInstance()->GetOutputControlDbDirPath() + "/output_control_schedule.db";
}
inline std::string InfoFile() {
    return FileUtil::GetInstance()->GetOutputControlDbDirPath() + "/output_control_schedule_update_info.db";
}

// The daemon's two schedule files, as it makes them.
inline void MakeScheduleFiles(const std::string& plant_id = "OC-1") {
    FileUtil::CreateDirectory(FileUtil::GetInstance()->GetOutputControlDbDirPath(), true);
    // Entries already in the schedule survive a second call, whereas the update info below is
    // emptied and gets exactly one row again.
    SqliteShell(ScheduleFile(),
                "CREATE TABLE IF NOT EXISTS output_control_schedule (time INTEGER PRIMARY KEY, controlRate INTEGER, "
                "sent BOOLEAN DEFAULT 0);");
    SqliteShell(InfoFile(),
                "CREATE TABLE IF NOT EXISTS output_control_schedule_update_info (plantId TEXT, lastUpdateTime TEXT, "
                "nextUpdateTime TEXT, fixedScheduleUpdateFlag INTEGER, isNeedUpdateFixedSchedule BOOLEAN);"
                "DELETE FROM output_control_schedule_update_info;"
                "INSERT INTO output_control_schedule_update_info VALUES ('" + plant_id +
                    "', '2024-05-01 08:00:00', '2024-05-02 08:00:00', 0, 0);");
}

inline void AddScheduleEntry(const std::string& time, int rate, int sent = 0) {
    // The time is the primary key, so a second entry for the same time replaces the first one's
    // rate and sent mark.
    SqliteShell(ScheduleFile(), "INSERT OR REPLACE INTO output_control_schedule (time, controlRate, sent) VALUES (" +
                                    std::to_string(Epoch(time)) + ", " + std::to_string(rate) + ", " +
                                    std::to_string(sent) + ");");
}

inline std::unique_ptr<pvocd_sim::PvocdSimulator> StartSimulator() {
    // The socket can only be bound in a directory that exists, so this comes before Start.
    FileUtil::CreateDirectory(FileUtil::GetParentPath(DaemonSocket()), true);
    pvocd_sim::PvocdSimulator::Options options;
    options.socket_path = DaemonSocket();
    options.schedule_db = ScheduleFile();
    options.info_db = InfoFile();
    options.logger_socket = LoggerSocket();
    auto simulator = std::make_unique<pvocd_sim::PvocdSimulator>(options);
    // The daemon's clock is the program's clock.
    simulator->SetNow([] { return static_cast<std::int64_t>(Clock::Now().epochTime()); });
    // ASSERT needs a void function; with EXPECT a failed start is recorded and the simulator is
    // still returned.
    EXPECT_TRUE(simulator->Start());
    return simulator;
}

// A fresh root, every level logged, the clock fixed, short socket
// time-outs (a silent daemon is given up after a second).
class OutputControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::make_unique<TestRoot>();
        SetClock("2024-05-01 10:00:00");
        LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "0");
        OutputControlManager::GetInstance()->SetExchangeTimeoutsForTest(1000ms, 1000ms);
    }
    void TearDown() override {
        // Teardown runs against the order of setup: the simulator reads the clock and uses files
        // under the root, so it ends before either goes.
        if (simulator_) simulator_->Stop();
        simulator_.reset();
        TestRoot::ResetSingletons();
        Clock::Reset();
        root_.reset();
    }

    static OutputControlManager* Manager() { return OutputControlManager::GetInstance(); }

    std::unique_ptr<TestRoot> root_;
    // Null until a test starts one. To restart, stop the old one first: in an assignment from
    // StartSimulator() the new one starts on the same socket path before the old one is destroyed.
    std::unique_ptr<pvocd_sim::PvocdSimulator> simulator_;
};

}  // namespace oc_test
}  // namespace orvf
