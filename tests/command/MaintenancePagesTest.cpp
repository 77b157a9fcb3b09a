// The maintenance pages: log files shown as text without the logs' own flush
// lines, the log level from the URI's last digit, daemon settings changed
// only where they are tunable (the file untouched otherwise), the settings
// table with the SFTP password masked, a reset without a default file, and
// the flush page.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "command/MyHttpRequestHandler.h"
#include "control/OutputControlManager.h"
#include "foundation/FileUtil.h"
#include "settings/LoggerSettingXmlManager.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

using namespace std::chrono_literals;

// Contains angle brackets, so a page that wrote it unescaped would hold this exact text; the tests
// look for the escaped form instead.
const std::string kHostile = "<img src=x onerror=alert(1)>";

// Gives each test its own temporary root. The singletons are reset in TearDown, while root_ still
// exists, because members are destroyed only afterwards.
class MaintenancePagesTest : public ::testing::Test {
protected:
    // Pages that ask the output-control daemon get no answer here, so the exchange timeouts are
    // set to one second each.
    void SetUp() override { OutputControlManager::GetInstance()->SetExchangeTimeoutsForTest(1000ms, 1000ms); }
    void TearDown() override { TestRoot::ResetSingletons(); }
    static LoggerSettingXmlManager* Settings() { return LoggerSettingXmlManager::GetInstance(); }
    std::string SettingsFile() const { return root_.ReadFile(FileUtil::GetLoggerSettingXmlPath()); }
    TestRoot root_;
};

TEST_F(MaintenancePagesTest, LogFileAsTextWithoutFlushLines) {
    const std::string path = root_.PathOf("/var/log/test.log");
    const std::string open = "<pre style=\"word-wrap: break-word; white-space: pre-wrap;\">";
    // A missing file yields the opening tag alone, without the closing one that an existing file
    // gets.
    EXPECT_EQ(open, MyHttpRequestHandler::GetLogFile(path));
    // The second line goes because it holds "[INFO] FLUSH"; the third has the same words without
    // brackets and must stay. Line breaks and Japanese text pass through unchanged.
    root_.WriteFile(path, "a " + kHostile + " & \"q\"\n2024 [INFO] FLUSH done\nINFO FLUSH stays\n日本語\n");
    EXPECT_EQ(open + "a &lt;img src=x onerror=alert(1)&gt; &amp; &quot;q&quot;\nINFO FLUSH stays\n日本語\n</pre>",
              MyHttpRequestHandler::GetLogFile(path));
    EXPECT_EQ(0u, MyHttpRequestHandler::Page("/GetLog").find(open));
    EXPECT_EQ(0u, MyHttpRequestHandler::Page("/GetOutputScheduleLog").find(open));
}

TEST_F(MaintenancePagesTest, LogLevelFromTheLastDigit) {
    // Each row holds the URI, the answer and the stored level afterwards. The rows build on each
    // other: a refused change must leave the level of the row before, as "/5" leaves 4. The 2 is
    // set just before "/14" so that the 4 taken from its last digit shows as a real change.
    const std::vector<std::vector<std::string>> cases = {
        {"/ChangeLogLevel/4", "SUCCESS", "4"}, {"/ChangeLogLevel/5", "FAILURE", "4"},
        {"/ChangeLogLevel/2", "SUCCESS", "2"}, {"/ChangeLogLevel/14", "SUCCESS", "4"},
        {"/ChangeLogLevel/", "FAILURE", "4"},  {"/ChangeLogLevel/x", "FAILURE", "4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c[1], MyHttpRequestHandler::Page(c[0])) << c[0];
        EXPECT_EQ(c[2], Settings()->GetValue("LogLevel")) << c[0];
    }
}

TEST_F(MaintenancePagesTest, OnlyTunableSettingsChange) {
    EXPECT_EQ("SUCCESS", MyHttpRequestHandler::Page("/ChangeLoggerSetting/LogLevel/2"));
    EXPECT_EQ("2", Settings()->GetValue("LogLevel"));
    EXPECT_EQ("SUCCESS", MyHttpRequestHandler::Page("/ChangeLoggerSetting/LoggerLogMaxFileSize/1MB"));
    EXPECT_EQ("1MB", Settings()->GetValue("LoggerLogMaxFileSize"));
    EXPECT_EQ("SUCCESS", MyHttpRequestHandler::Page("/ChangeLoggerSetting/CloudAccessTimeout/30"));

    // Taken after the successful changes, so that it is the exact text which the refused ones
    // below must leave in place.
    const std::string before = SettingsFile();
    // The list mixes missing values, settings that exist but may not be changed from here, a name
    // that isn't known, and a valid value with a further path segment.
    for (const std::string uri :
         {"/ChangeLoggerSetting/LogLevel/", "/ChangeLoggerSetting/LogLevel", "/ChangeLoggerSetting",
          "/ChangeLoggerSetting/SFTPPass/x", "/ChangeLoggerSetting/SFTPServerURL/evil.example",
          "/ChangeLoggerSetting/ComSocketPath/tmp/x", "/ChangeLoggerSetting/PostCloudCooperationScriptPath/bin/sh",
          "/ChangeLoggerSetting/SdcardPath/tmp", "/ChangeLoggerSetting/OrvalenWatchdogFilePath/tmp/x",
          "/ChangeLoggerSetting/LocalHttpServerMaxBodySize/1", "/ChangeLoggerSetting/LocalHttpServerNetworks/0.0.0.0/0",
          "/ChangeLoggerSetting/UnknownMaxCount/1", "/ChangeLoggerSetting/EnableRawDataLog/1",
          "/ChangeLoggerSetting/LoggerLogMaxFileSize/1MB/x"}) {
        EXPECT_EQ("FAILURE", MyHttpRequestHandler::Page(uri)) << uri;
    }
    EXPECT_EQ(before, SettingsFile());
    // A refused unknown name must not come into being as a new setting.
    EXPECT_EQ("", Settings()->GetValue("UnknownMaxCount"));
}

// A value the file's rule would refuse is refused where it changes: a
// warning, FAILURE, nothing stored or written.
TEST_F(MaintenancePagesTest, RefusedValuesChangeNothing) {
    LogCapture capture;
    const std::string file = SettingsFile();
    // The file and the values in memory are both kept, since a refusal must leave neither changed.
    const auto values = Settings()->GetAllValues();
    // Covers text, signs, overflow, excess length, blanks and values out of range. Size matters
    // apart from value: the long row of zeros ending in 1 is numerically 1 and still refused.
    // "3%0D%0A" is refused as it stands, in its encoded form.
    const std::vector<std::string> refused = {
        "ApiRetryCount/abc",          "ApiRetryCount/-5",          "ApiRetryCount/99999999999",
        "ApiRetryCount/" + std::string(5000, '7'), "ApiRetryCount/0000000000000000000000000000000001",
        "ApiRetryCount/3%0D%0A",      "ApiRetryCount/ 3",          "AfterSummaryCloudSendInterval/301",
        "OutputControlIntervalCount/0", "LogLevel/6",              "LoggerLogMaxFileSize/0",
        "LoggerLogMaxFileSize/2GB",   "SelfConsumptionAnalogIntervalRatio/0.9",
        "SelfConsumptionAnalogIntervalRatio/nan",
    };
    for (const std::string& change : refused) {
        EXPECT_EQ("FAILURE", MyHttpRequestHandler::ChangeLoggerSetting("/ChangeLoggerSetting/" + change)) << change;
    }
    // The same through the raw text a client may send: a line break.
    EXPECT_EQ("FAILURE", MyHttpRequestHandler::ChangeLoggerSetting("/ChangeLoggerSetting/ApiRetryCount/3\r\n"));
    EXPECT_EQ(file, SettingsFile());
    EXPECT_EQ(values, Settings()->GetAllValues());
    const std::string log = capture.Finish();
    // One warning for each of the 14 listed values and one for the line break case, 15 in all.
    EXPECT_EQ(refused.size() + 1, LogCapture::Count(log, "[W] LSvr Refused setting value [")) << log;
}

TEST_F(MaintenancePagesTest, SettingsTableMasksThePassword) {
    // Stored directly through the manager, because the change page refuses SFTPPass.
    ASSERT_TRUE(Settings()->SetValue("SFTPPass", "s3cret-pw"));
    ASSERT_TRUE(Settings()->SetValue("SFTPUserName", kHostile));
    const std::string page = MyHttpRequestHandler::Page("/GetLoggerSettings");
    EXPECT_EQ(0u, page.find("<!DOCTYPE html><title>LoggerSetting</title><table border=\"1\" cellspacing=\"0\" "
                            "cellpadding=\"5\"><tr><td>"));
    EXPECT_EQ(std::string::npos, page.find("s3cret-pw"));
    // The mask has eight asterisks while the password has nine characters, so it doesn't give away
    // the length.
    EXPECT_NE(std::string::npos, page.find("<tr><td>SFTPPass</td><td>********</td></tr>"));
    EXPECT_NE(std::string::npos, page.find("<td>&lt;img src=x onerror=alert(1)&gt;</td>"));
    EXPECT_EQ(std::string::npos, page.find(kHostile));
    // "</table>" has 8 characters. Its first occurrence has to end the page, so nothing may follow
    // the table.
    EXPECT_EQ(page.size(), page.find("</table>") + 8);
}

TEST_F(MaintenancePagesTest, ResetWithoutDefaultAndFlush) {
    // The fresh root holds no default settings file, and the page must say so instead of failing
    // silently.
    EXPECT_EQ("Default SystemSetting.xml not found.", MyHttpRequestHandler::Page("/ResetLogger"));
    // Also without an output-control daemon to answer.
    EXPECT_EQ("Log flush success.", MyHttpRequestHandler::Page("/FlushLog"));
}

}  // namespace
}  // namespace orvf
