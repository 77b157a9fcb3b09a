// What a page of another site can make an operator's browser do to the
// logger: nothing. Requests as a browser sends them (its User-Agent, a
// Referer and an Origin of this site, of another host on the same port, or
// none, the confirmation token of this start, of an earlier one, or none)
// against the running server; a request without a browser's User-Agent (a
// service tool) gets the page's own answer as before.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "CommandTestSupport.h"
#include "command/LoggerServer.h"
#include "command/MyHttpRequestHandler.h"
#include "settings/LoggerSettingXmlManager.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

using namespace command_test;
using Headers = std::map<std::string, std::string>;

const char kBrowser[] =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0.0.0 Safari/537.36";
// Another host of the plant's network, on the logger's own port.
const char kForeignHost[] = "192.168.7.9";

enum class Outcome { kChanged, kConfirm, kRefused };
enum Site { kNone, kSame, kForeign };
enum Token { kNoToken, kValid, kStale };

// The confirmation link's token on a confirmation page; "" for none.
std::string TokenOf(const std::string& page) {
    const std::string marker = "?confirm=";
    const std::size_t at = page.find(marker);
    if (at == std::string::npos) return "";
    const std::size_t end = page.find('"', at);
    return page.substr(at + marker.size(), end - at - marker.size());
}

class BrowserRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Start());
        port_ = server_.GetPort();
        self_ = "http://127.0.0.1:" + std::to_string(port_);
        foreign_ = std::string("http://") + kForeignHost + ":" + std::to_string(port_);
    }
    void TearDown() override { TestRoot::ResetSingletons(); }

    // The token a page of the given server hands out.
    static std::string HandedOut(std::uint16_t port) {
        const HttpReply page =
            Send(port, "GET", "/FlushLog", "", {{"User-Agent", kBrowser}, {"Host", "127.0.0.1:" + std::to_string(port)}});
        return TokenOf(page.body);
    }
    static std::string Setting() { return LoggerSettingXmlManager::GetInstance()->GetValue("ApiRetryCount"); }

    TestRoot root_;
    LoggerServer server_{LoopbackOptions()};
    std::uint16_t port_ = 0;
    std::string self_;
    std::string foreign_;
};

TEST_F(BrowserRequestTest, AForeignPageChangesNothingAndAToolIsAnsweredAsBefore) {
    // A token of an earlier start is worth nothing now.
    std::string stale;
    {
        LoggerServer earlier(LoopbackOptions());
        ASSERT_TRUE(earlier.Start());
        stale = HandedOut(earlier.GetPort());
    }
    const std::string valid = HandedOut(port_);
    ASSERT_EQ(64u, valid.size());
    ASSERT_EQ(64u, stale.size());
    ASSERT_NE(valid, stale);

    struct Row {
        Site referer;
        Site origin;
        Token token;
        Outcome outcome;
    };
    using O = Outcome;
    const Row rows[] = {
        // Origin names another host (same port): refused, whatever else.
        {kNone, kForeign, kNoToken, O::kRefused},  {kNone, kForeign, kValid, O::kRefused},
        {kNone, kForeign, kStale, O::kRefused},    {kSame, kForeign, kNoToken, O::kRefused},
        {kSame, kForeign, kValid, O::kRefused},    {kSame, kForeign, kStale, O::kRefused},
        {kForeign, kForeign, kNoToken, O::kRefused}, {kForeign, kForeign, kValid, O::kRefused},
        {kForeign, kForeign, kStale, O::kRefused},
        // Origin of this site: the browser says this site sent it.
        {kNone, kSame, kNoToken, O::kChanged},     {kNone, kSame, kValid, O::kChanged},
        {kNone, kSame, kStale, O::kChanged},       {kSame, kSame, kNoToken, O::kChanged},
        {kSame, kSame, kValid, O::kChanged},       {kSame, kSame, kStale, O::kChanged},
        {kForeign, kSame, kNoToken, O::kChanged},  {kForeign, kSame, kValid, O::kChanged},
        {kForeign, kSame, kStale, O::kChanged},
        // No Origin: the Referer tells, else only this start's token.
        {kSame, kNone, kNoToken, O::kChanged},     {kSame, kNone, kValid, O::kChanged},
        {kSame, kNone, kStale, O::kChanged},       {kForeign, kNone, kNoToken, O::kConfirm},
        {kForeign, kNone, kValid, O::kChanged},    {kForeign, kNone, kStale, O::kConfirm},
        {kNone, kNone, kNoToken, O::kConfirm},     {kNone, kNone, kValid, O::kChanged},
        {kNone, kNone, kStale, O::kConfirm},
    };
    const char* const site_names[] = {"none", "same", "foreign"};
    const char* const token_names[] = {"none", "valid", "stale"};
    int value = 100;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("referer ") + site_names[row.referer] + ", origin " + site_names[row.origin] +
                     ", token " + token_names[row.token]);
        const std::string before = Setting();
        const std::string next = std::to_string(++value);
        std::string uri = "/ChangeLoggerSetting/ApiRetryCount/" + next;
        if (row.token != kNoToken) uri += "?confirm=" + (row.token == kValid ? valid : stale);
        Headers headers{{"User-Agent", kBrowser}};
        if (row.referer != kNone) headers["Referer"] = (row.referer == kSame ? self_ : foreign_) + "/GetLoggerSettings";
        if (row.origin != kNone) headers["Origin"] = row.origin == kSame ? self_ : foreign_;
        const HttpReply reply = Send(port_, "GET", uri, "", headers);
        switch (row.outcome) {
            case O::kChanged:
                EXPECT_EQ(200, reply.status);
                EXPECT_EQ("SUCCESS\n", reply.body);
                EXPECT_EQ(next, Setting());
                break;
            case O::kConfirm:
                EXPECT_EQ(200, reply.status);
                EXPECT_EQ(valid, TokenOf(reply.body)) << reply.body;
                EXPECT_NE(std::string::npos, reply.body.find("Change a daemon setting: ApiRetryCount/" + next));
                EXPECT_EQ(before, Setting());
                break;
            case O::kRefused:
                EXPECT_EQ(403, reply.status);
                EXPECT_EQ(before, Setting());
                break;
        }
    }

    // Service tools: no browser's User-Agent, the page's own answer.
    struct ToolRow {
        const char* what;
        Headers headers;
        int status;
    };
    const ToolRow tools[] = {
        {"plain client", {}, 200},
        {"curl", {{"User-Agent", "curl/7.88.1"}}, 200},
        {"foreign Referer", {{"User-Agent", "orvf-tool/1"}, {"Referer", foreign_ + "/x"}}, 200},
        {"foreign Origin", {{"Origin", foreign_}}, 403},
    };
    for (const ToolRow& tool : tools) {
        SCOPED_TRACE(tool.what);
        const std::string next = std::to_string(++value);
        const HttpReply reply = Send(port_, "GET", "/ChangeLoggerSetting/ApiRetryCount/" + next, "", tool.headers);
        EXPECT_EQ(tool.status, reply.status);
        EXPECT_EQ(tool.status == 200 ? next : std::to_string(value - 1), Setting());
    }
}

TEST_F(BrowserRequestTest, EveryPageThatWritesAsksFirstAndTheLinkDoesIt) {
    const std::string level = LoggerSettingXmlManager::GetInstance()->GetValue("LogLevel");
    for (const char* uri : {"/ChangeLogLevel/3", "/ChangeLoggerSetting/ApiRetryCount/7", "/ResetLogger", "/FlushLog",
                            "/GetOutputControlFileList"}) {
        SCOPED_TRACE(uri);
        EXPECT_TRUE(MyHttpRequestHandler::ChangesState(uri));
        const HttpReply page = Send(port_, "GET", uri, "", {{"User-Agent", kBrowser}});
        EXPECT_EQ(200, page.status);
        EXPECT_NE(std::string::npos, page.body.find("href=\"" + std::string(uri) + "?confirm=")) << page.body;
        EXPECT_EQ(std::string::npos, page.body.find("SUCCESS"));
        EXPECT_EQ(std::string::npos, page.body.find("Log flush success."));
    }
    EXPECT_EQ(level, LoggerSettingXmlManager::GetInstance()->GetValue("LogLevel"));
    for (const char* uri : {"/GetLog", "/GetLoggerSettings", "/ShowReceiveValue", "/OutputScheduleInfo",
                            "/GetOutputScheduleLog", "/ChangeLogLevel"}) {
        EXPECT_FALSE(MyHttpRequestHandler::ChangesState(uri)) << uri;
    }

    // A typed address: one click on the confirmation link (no Referer).
    const HttpReply asked = Send(port_, "GET", "/ChangeLogLevel/3", "", {{"User-Agent", kBrowser}});
    const std::string token = TokenOf(asked.body);
    const HttpReply done = Send(port_, "GET", "/ChangeLogLevel/3?confirm=" + token, "", {{"User-Agent", kBrowser}});
    EXPECT_EQ("SUCCESS\n", done.body);
    EXPECT_EQ("3", LoggerSettingXmlManager::GetInstance()->GetValue("LogLevel"));
}

// A browser never posts a command for a page of the logger: one that comes
// without this site's origin came from another site.
TEST_F(BrowserRequestTest, CommandsFromABrowserNeedThisSitesOrigin) {
    const std::string command = Request("5", "GetEditStateForLogger");
    struct Row {
        const char* what;
        Headers headers;
        int status;
    };
    const Row rows[] = {
        {"browser, no Origin", {{"User-Agent", kBrowser}}, 403},
        {"browser, foreign Referer", {{"User-Agent", kBrowser}, {"Referer", foreign_ + "/"}}, 403},
        {"browser, foreign Origin on the same port", {{"User-Agent", kBrowser}, {"Origin", foreign_}}, 403},
        {"browser, Origin of this site", {{"User-Agent", kBrowser}, {"Origin", self_}}, 200},
        {"tool", {}, 200},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const HttpReply reply = Send(port_, "POST", "/", command, row.headers);
        EXPECT_EQ(row.status, reply.status);
        if (row.status == 200) {
            EXPECT_EQ("SUCCESS", Read(reply.body).status) << reply.body;
        }
    }
}

}  // namespace
}  // namespace orvf
