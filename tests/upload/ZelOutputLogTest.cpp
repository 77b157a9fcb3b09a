// The CSV interface log on real files under the test root: the lines of the
// values not written yet, numbered files within one second, the oldest
// files removed beyond the maximum, and the folder or file that cannot be
// made.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/StringUtil.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"
#include "support/ZoneGuard.h"
#include "message/MeasurementDevice.h"
#include "message/MeasurementValue.h"
#include "upload/MeasurementValueManager.h"
#include "upload/SummaryFlowTestSupport.h"
#include "upload/ZelOutputLog.h"

namespace orvf {
namespace {

using namespace summary_flow;

const std::string kItems =
    "<logItem><itemNo no=\"1\"><valueId>111202</valueId><branchNo>01</branchNo></itemNo>"
    "<itemNo no=\"2\"><valueId>603202</valueId><branchNo>01</branchNo></itemNo></logItem>";

class ZelOutputLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetClock("2024-05-01 10:00:00");
        LoadPlant("http://127.0.0.1:1/api");
    }
    void TearDown() override { Clock::Reset(); }

    // The settings file with the folder and maximum, and the device 0101
    // with its two values in the catalogue.
    void Configure(const std::string& folder, int maximum = 10) {
        root_.WriteFile(FileUtil::GetZelSettingXmlPath(),
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><zelSetting><loggingDirectory>" + folder +
                            "</loggingDirectory><maxNumberOfLog>" + std::to_string(maximum) + "</maxNumberOfLog>" +
                            kItems + "</zelSetting>");
        auto device = std::make_shared<MeasurementDevice>("0101");
        power_ = std::make_shared<MeasurementValue>("0101", "01", "111202", "kW");
        energy_ = std::make_shared<MeasurementValue>("0101", "01", "603202", "kWh");
        device->AddMeasurementValue(power_);
        device->AddMeasurementValue(energy_);
        MeasurementValueManager::GetInstance()->AddMeasurementDevice(device);
    }

    // The log files of the folder, sorted.
    static std::vector<std::string> Files(const std::string& folder) {
        std::vector<std::string> names = FileUtil::ListFiles(FileUtil::Rooted(folder));
        std::sort(names.begin(), names.end());
        return names;
    }

    TestRoot root_;
    ZoneGuard zone_{"UTC"};
    std::shared_ptr<MeasurementValue> power_;
    std::shared_ptr<MeasurementValue> energy_;
};

// Each new summary value goes once; a value never summarised not at all;
// two files of one second are numbered 01 and 02.
TEST_F(ZelOutputLogTest, NewValuesGoOnceIntoNumberedFiles) {
    Configure("/dev/shm/zel");
    ZelOutputLog::GetInstance()->WriteLog();
    EXPECT_TRUE(Files("/dev/shm/zel").empty());

    power_->SetSummaryInfo(2, 3, 12345);
    ZelOutputLog::GetInstance()->WriteLog();
    ZelOutputLog::GetInstance()->WriteLog();
    energy_->SetSummaryInfo(2, 1, -70);
    power_->SetSummaryInfo(2, 3, 12000);
    ZelOutputLog::GetInstance()->WriteLog();
    EXPECT_EQ(Files("/dev/shm/zel"),
              (std::vector<std::string>{"log_20240501100000_01.csv", "log_20240501100000_02.csv"}));
    EXPECT_EQ(root_.ReadFile("/dev/shm/zel/log_20240501100000_01.csv"), "2,111202,01,12345.000000,3\n");
    EXPECT_EQ(root_.ReadFile("/dev/shm/zel/log_20240501100000_02.csv"),
              "2,111202,01,12000.000000,3\n2,603202,01,-70.000000,1\n");
}

// With ten log files present the oldest goes before the eleventh is
// written; other files stay.
TEST_F(ZelOutputLogTest, TheOldestFilesGoBeyondTheMaximum) {
    Configure("/dev/shm/zel", 10);
    for (int i = 0; i < 10; ++i) {
        root_.WriteFile("/dev/shm/zel/log_2024050109000" + std::to_string(i) + "_01.csv", "x\n");
    }
    root_.WriteFile("/dev/shm/zel/log_20240101000000_01.csv.bak", "x\n");
    root_.WriteFile("/dev/shm/zel/notes.txt", "x\n");
    power_->SetSummaryInfo(1, 3, 1);
    LogCapture capture;
    ZelOutputLog::GetInstance()->WriteLog();
    const std::string log = capture.Finish();
    const std::vector<std::string> files = Files("/dev/shm/zel");
    EXPECT_EQ(files.size(), 12u);
    EXPECT_EQ(std::count(files.begin(), files.end(), "log_20240501090000_01.csv"), 0);
    EXPECT_EQ(std::count(files.begin(), files.end(), "log_20240501100000_01.csv"), 1);
    EXPECT_EQ(std::count(files.begin(), files.end(), "notes.txt"), 1);
    EXPECT_EQ(LogCapture::Count(log, "[D] ZelOtLog ZEL IF log file delete.["), 1u) << log;
}

// A folder that cannot be made leaves the values unwritten for the next
// call.
TEST_F(ZelOutputLogTest, AFolderThatCannotBeMadeLeavesTheValuesForTheNextCall) {
    Configure("/dev/shm/blocked/zel");
    root_.WriteFile("/dev/shm/blocked", "a file where the folder should be");
    power_->SetSummaryInfo(1, 3, 5);
    LogCapture capture;
    ZelOutputLog::GetInstance()->WriteLog();
    EXPECT_FALSE(power_->IsCsvOutputDone());
    FileUtil::RemoveFile(root_.PathOf("/dev/shm/blocked"), false);
    ZelOutputLog::GetInstance()->WriteLog();
    EXPECT_EQ(Files("/dev/shm/blocked/zel").size(), 1u);
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[I] ZelOtLog ZEL IF create directory failed."), 1u) << log;
}

// A log file that cannot be made (here its name would be longer than a
// path may be) is logged.
TEST_F(ZelOutputLogTest, AFileThatCannotBeMadeIsLogged) {
    std::string deep = "/dev/shm";
    while (root_.Path().size() + deep.size() < 4060) {
        deep += "/" + std::string(std::min<std::size_t>(200, 4060 - root_.Path().size() - deep.size()), 'd');
    }
    LogCapture capture;
    Configure(deep);
    power_->SetSummaryInfo(1, 3, 7);
    ZelOutputLog::GetInstance()->WriteLog();
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[I] ZelOtLog ZEL IF log file open failed.["), 1u) << log;
}

}  // namespace
}  // namespace orvf
