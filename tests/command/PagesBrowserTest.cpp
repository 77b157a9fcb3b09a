// The pages as a person sees them: headless Chromium (driven by
// playwright-core, tools/page_browser) loads them from a running server.
// Every page is HTML in UTF-8 without script errors; a device name, a log
// line and a setting holding mark-up are shown as text and run nothing;
// Japanese text is there; one row per value; the schedule has its 49 header
// cells and a rate below 100 in red; an image of another site that points at
// a state-changing page changes nothing. Screenshots stay in
// page_screenshots/ beside the test binary.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "../control/OutputControlTestSupport.h"
#include "CommandTestSupport.h"
#include "PvocdSimulator.h"
#include "command/LoggerServer.h"
#include "foundation/ProcessRunner.h"
#include "message/MeasurementDevice.h"
#include "message/MeasurementValue.h"
#include "upload/MeasurementValueManager.h"

namespace orvf {
namespace {

using namespace oc_test;

const std::string kTool = std::string(ORVF_SOURCE_DIR) + "/tools/page_browser";
const std::string kChromium = "/usr/bin/chromium";
const std::string kHostile = "<img src=x onerror=window.__xss=1>";
const std::string kHostileXml = "&lt;img src=x onerror=window.__xss=1&gt;";

class PagesBrowserTest : public OutputControlTest {
protected:
    void SetUp() override {
        if (::access(kChromium.c_str(), X_OK) != 0) GTEST_SKIP() << "chromium is not installed (.ci/run installs it)";
        if (::access("/usr/bin/node", X_OK) != 0) GTEST_SKIP() << "Node.js is not installed (.ci/run installs it)";
        if (::access((kTool + "/node_modules/playwright-core/package.json").c_str(), R_OK) != 0) {
            GTEST_SKIP() << "playwright-core is not installed: npm ci --prefix tools/page_browser";
        }
        OutputControlTest::SetUp();
    }
};

TEST_F(PagesBrowserTest, PagesShowWhatAPersonShouldSee) {
    LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
    ASSERT_TRUE(settings->SetValue("LogLevel", "1"));
    ASSERT_TRUE(settings->SetValue("SFTPUserName", kHostile));
    ASSERT_TRUE(settings->SetValue("SFTPPass", "browser-secret"));
    LoadPlant("<logger loggerId=\"L1\" plantId=\"P1\" serial=\"S1\"><general>" + General("") +
              "</general><channelList maxDeviceId=\"1\"><channel no=\"1\"><addressList><address no=\"3\">"
              "<deviceId>1</deviceId><deviceName>" + kHostileXml + "</deviceName><type>PCS</type></address>"
              "</addressList></channel></channelList></logger>");
    auto device = std::make_shared<MeasurementDevice>("0103");
    auto power = std::make_shared<MeasurementValue>("0103", "01", "111202", "kW");
    device->AddMeasurementValue(power);
    device->AddMeasurementValue(std::make_shared<MeasurementValue>("0103", "01", "101100", "V"));
    MeasurementValueManager::GetInstance()->AddMeasurementDevice(device);
    power->SetValue(TimeStamp::ParseDateTime("2024-05-01 09:55:00"), 12.3456);
    MakeScheduleFiles();
    AddScheduleEntry("2024-05-01 03:00:00", 100);
    AddScheduleEntry("2024-05-01 03:30:00", 60);
    root_->WriteFile(FileUtil::GetInstance()->GetLoggerLogPath(), "[2024-05-01 10:00:00] [I] Test " + kHostile + "\n");
    root_->WriteFile(FileUtil::GetInstance()->GetOutputScheduleLogDirPath() + "/schedule.log", "line\n");

    LoggerServer server(command_test::LoopbackOptions());
    ASSERT_TRUE(server.Start());
    const std::string shots = "page_screenshots";
    FileUtil::CreateDirectory(shots, true);
    const std::string base = "http://127.0.0.1:" + std::to_string(server.GetPort());
    const ProcessResult result = ProcessRunner::GetInstance()->Run(
        {"/usr/bin/node", kTool + "/page_check.js", kChromium, base, shots, kHostile}, true, 1 << 20,
        std::chrono::seconds(120));
    server.Stop();
    ASSERT_EQ(0, result.exit_status) << result.output;

    std::map<std::string, std::string> seen;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos) seen[line.substr(0, tab)] = line.substr(tab + 1);
    }
    for (const char* page : {"ShowReceiveValue", "OutputScheduleInfo", "GetLog", "GetLoggerSettings",
                             "GetOutputScheduleLog", "GetOutputControlFileList"}) {
        const std::string name(page);
        EXPECT_EQ("200", seen[name + ".status"]) << name;
        EXPECT_EQ("text/html; charset=UTF-8", seen[name + ".type"]) << name;
        EXPECT_EQ("0", seen[name + ".injected"]) << name;
    }
    for (const char* page : {"ShowReceiveValue", "GetLog", "GetLoggerSettings"}) {
        EXPECT_EQ("true", seen[std::string(page) + ".hostileShownAsText"]) << page;
    }
    EXPECT_EQ("3", seen["ShowReceiveValue.rows"]) << "header and one row per value";
    EXPECT_NE(std::string::npos, seen["ShowReceiveValue.text"].find("12.346kW"));
    EXPECT_NE(std::string::npos, seen["ShowReceiveValue.text"].find("出力電力"));
    EXPECT_EQ("49", seen["OutputScheduleInfo.headerCells"]);
    EXPECT_EQ("60", seen["OutputScheduleInfo.redCells"]);
    EXPECT_NE(std::string::npos, seen["OutputScheduleInfo.text"].find("現在の出力"));
    EXPECT_EQ(std::string::npos, seen["GetLoggerSettings.text"].find("browser-secret"));
    EXPECT_EQ("", seen["errors"]);
    EXPECT_EQ("true", seen["crossSiteDone"]);
    EXPECT_EQ("1", settings->GetValue("LogLevel")) << "a cross-site image changed the log level";
}

}  // namespace
}  // namespace orvf
