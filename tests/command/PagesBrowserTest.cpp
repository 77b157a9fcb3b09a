// The pages as a person sees them: headless Chromium (driven by
// playwright-core, tools/page_browser) loads them from a running server.
// Every page is HTML in UTF-8 without script errors; a device name, a log
// line and a setting holding mark-up are shown as text and run nothing;
// Japanese text is there; one row per value; the schedule has its 49 header
// cells and a rate below 100 in red; an image of another site that points at
// a state-changing page changes nothing. Screenshots stay in
// page_screenshots/ beside the test binary.

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../control/OutputControlTestSupport.h"
#include "CommandTestSupport.h"
#include "PvocdSimulator.h"
#include "../echonet/EchonetNamespaceSupport.h"
#include "command/LoggerServer.h"
#include "support/LogCapture.h"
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

// Serves the foreign host's one page.
class ForeignPage : public Poco::Net::HTTPRequestHandler {
public:
    explicit ForeignPage(std::string html) : html_(std::move(html)) {}
    void handleRequest(Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse& response) override {
        response.setContentType("text/html; charset=UTF-8");
        response.send() << html_;
    }

private:
    std::string html_;
};

class ForeignPageFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit ForeignPageFactory(std::string html) : html_(std::move(html)) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        return new ForeignPage(html_);
    }

private:
    std::string html_;
};

// A page of another host of the plant's network (another address of a
// private network namespace, the logger's own port) embeds every page that
// changes something, as images and frames with and without a Referer, and
// posts a command with and without one. Chromium sends no Origin
// and no Sec-Fetch-Site there (a plain-http private address), only the
// Referer or nothing: the logger changes nothing. Needs root and ip netns.
TEST_F(PagesBrowserTest, APageOfAnotherHostChangesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
    const std::string script = kTool + "/netns.sh";
    const std::string prefix = "b" + std::to_string(::getpid() % 100000);
    ProcessRunner runner;
    const ProcessResult up = runner.Run({script, "up", prefix}, true, 4096, std::chrono::seconds(30));
    if (!up.started || up.exit_status != 0) GTEST_SKIP() << "ip netns does not work here: " << up.output;
    struct Down {
        std::string script;
        std::string prefix;
        ~Down() { ProcessRunner().Run({script, "down", prefix}, false, 0, std::chrono::seconds(30)); }
    } down{script, prefix};
    std::istringstream words(up.output);
    std::string word, ns, logger, foreign;
    words >> word >> ns >> logger >> foreign;
    ASSERT_EQ("ns", word) << up.output;

    LogCapture capture;
    LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
    ASSERT_TRUE(settings->SetValue("LogLevel", "1"));
    ASSERT_TRUE(settings->SetValue("LoggerLogMaxRollIndex", "12"));
    command_test::ScopedLifecycle lifecycle;
    const std::string plant = "<logger loggerId=\"L1\" plantId=\"P1\" serial=\"S1\"><general><plantName>Own</plantName>"
                              "</general></logger>";
    root_->WriteFile(FileUtil::GetSystemSettingXmlPath(), plant);
    root_->WriteFile(FileUtil::GetDefaultSystemSettingXmlPath(),
                     "<logger serial=\"S1\"><general><plantName>Factory</plantName></general></logger>");
    const std::string temporary = FileUtil::GetTemporaryLogDirPath();

    const std::vector<std::string> pages = {"/ChangeLogLevel/0", "/ChangeLoggerSetting/LoggerLogMaxRollIndex/3",
                                            "/ResetLogger", "/FlushLog", "/GetOutputControlFileList"};
    ProcessResult result;
    {
        test::InNamespace inside(ns);
        ASSERT_TRUE(inside.Entered());
        LoggerServer::Options options = command_test::LoopbackOptions();
        options.bind_address = logger;
        options.allowed_networks = {"10.0.0.0/8"};
        // The page makes two dozen requests at once from one address: the
        // share of a client is not what this test is about.
        options.limits.max_per_client = 64;
        LoggerServer server(options);
        ASSERT_TRUE(server.Start());
        const std::string port = std::to_string(server.GetPort());
        const std::string base = "http://" + logger + ":" + port;
        std::string targets;
        for (const std::string& page : pages) targets += "'" + page + "',";
        // Every page as an image and a frame, with and without a Referer;
        // a command posted as a page may without asking (text/plain).
        const std::string html =
            "<!DOCTYPE html><html><body><script>"
            "const base = '" + base + "';"
            "window.__pending = 0;"
            "const done = () => { if (--window.__pending === 0) window.__done = true; };"
            "const add = (element) => { window.__pending++; element.onload = done; element.onerror = done;"
            "  document.body.appendChild(element); };"
            "for (const policy of ['', 'no-referrer']) {"
            "  for (const page of [" + targets + "]) {"
            "    const image = new Image(); if (policy) image.referrerPolicy = policy; image.src = base + page; add(image);"
            "    const frame = document.createElement('iframe'); if (policy) frame.referrerPolicy = policy;"
            "    frame.src = base + page; add(frame);"
            "  }"
            "  window.__pending++;"
            "  fetch(base + '/', { method: 'POST', mode: 'no-cors', referrerPolicy: policy || 'strict-origin-when-cross-origin',"
            "    headers: { 'Content-Type': 'text/plain' },"
            "    body: '<commandRequest id=\"1\"><command>LoggingStopForLogger</command></commandRequest>' })"
            "    .then(done, done);"
            "}"
            "</script></body></html>";
        Poco::Net::ServerSocket socket(Poco::Net::SocketAddress(foreign, server.GetPort()));
        Poco::Net::HTTPServer page_server(new ForeignPageFactory(html), socket, new Poco::Net::HTTPServerParams);
        page_server.start();
        result = runner.Run({"ip", "netns", "exec", ns, "/usr/bin/node", kTool + "/page_check.js", "--foreign", kChromium,
                             "http://" + foreign + ":" + port + "/"},
                            true, 1 << 20, std::chrono::seconds(120));
        page_server.stopAll(true);
        server.Stop();
    }
    ASSERT_EQ(0, result.exit_status) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("foreignDone\ttrue")) << result.output;

    EXPECT_EQ("1", settings->GetValue("LogLevel"));
    EXPECT_EQ("12", settings->GetValue("LoggerLogMaxRollIndex"));
    EXPECT_EQ(plant, root_->ReadFile(FileUtil::GetSystemSettingXmlPath()));
    EXPECT_FALSE(FileUtil::Exists(temporary));
    EXPECT_TRUE(lifecycle->Calls().empty());
    // Every page reached the logger and was asked to be confirmed; each post
    // was refused.
    const std::string log = capture.Finish();
    for (const std::string& page : pages) {
        EXPECT_LE(1u, LogCapture::Count(log, "[W] LSvr Confirmation asked [" + page + "]")) << page;
    }
    EXPECT_EQ(2u, LogCapture::Count(log, "[W] LSvr Refused cross-site request [/]")) << log;
}

}  // namespace
}  // namespace orvf
