#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>

#include "CommandTestSupport.h"
#include "command/LoggerServer.h"
#include "command/MyHttpRequestHandler.h"
#include "foundation/LoggerLog.h"
#include "support/LogCapture.h"
#include "support/RecordingProcessRunner.h"
#include "support/TestRoot.h"
#include "support/WaitFor.h"

namespace orvf {
namespace {

using namespace command_test;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(LoggerServerTest, PageTableMatchesExactAndPrefixUris) {
    const std::pair<const char*, const char*> cases[] = {
        {"/GetLog", "/GetLog"},
        {"/GetLog/1", ""},
        {"/GetLog?x=1", ""},
        {"/getlog", ""},
        {"/ChangeLogLevel", ""},
        {"/ChangeLogLevel/3", "/ChangeLogLevel"},
        {"/ChangeLogLevelX3", "/ChangeLogLevel"},
        {"/ChangeLoggerSetting", "/ChangeLoggerSetting"},
        {"/ChangeLoggerSetting/LogLevel/2", "/ChangeLoggerSetting"},
        {"/FlushLog/", ""},
        {"/GetOutputControlFileList", "/GetOutputControlFileList"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.second, MyHttpRequestHandler::MatchPage(c.first)) << c.first;
}

// What every request meets before a page or a command runs.
TEST(LoggerServerTest, GuardAnswersEveryRequestAsItMust) {
    TestRoot root;
    LoggerServer server(LoopbackOptions());
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.Start());  // a second start opens nothing
    const std::uint16_t port = server.GetPort();
    ASSERT_NE(0, port);
    const std::string self = "127.0.0.1:" + std::to_string(port);
    const std::string command = Request("3", "GetEditStateForLogger");
    using Headers = std::map<std::string, std::string>;

    struct Case {
        const char* what;
        std::string method;
        std::string uri;
        Headers headers;
        std::int64_t forged_length;
        int status;
        std::string body;  // "xml": a commandResponse
    };
    const Case cases[] = {
        {"exact page", "GET", "/FlushLog", {}, -1, 200, "Log flush success.\n"},
        {"prefix page", "GET", "/ChangeLogLevel/9", {}, -1, 200, "FAILURE\n"},
        {"unknown page", "GET", "/nothing", {}, -1, 200, "Unknown Request\n"},
        {"command on any URI", "POST", "/anything", {}, -1, 200, "xml"},
        {"same origin", "POST", "/", {{"Origin", "http://" + self}, {"Sec-Fetch-Site", "same-origin"}}, -1, 200, "xml"},
        {"localhost", "GET", "/FlushLog", {{"Host", "localhost:" + std::to_string(port)}}, -1, 200, "Log flush success.\n"},
        {"PUT", "PUT", "/", {}, -1, 405, ""},
        {"HEAD", "HEAD", "/GetLog", {}, -1, 405, ""},
        {"DELETE", "DELETE", "/", {}, -1, 405, ""},
        {"forged length of 1 GB", "POST", "/", {}, 1LL << 30, 413, ""},
        {"foreign origin", "POST", "/", {{"Origin", "http://evil.example"}}, -1, 403, ""},
        {"origin on another port", "POST", "/", {{"Origin", "http://127.0.0.1:1"}}, -1, 403, ""},
        {"null origin", "POST", "/", {{"Origin", "null"}}, -1, 403, ""},
        {"cross-site fetch", "POST", "/", {{"Sec-Fetch-Site", "cross-site"}}, -1, 403, ""},
        {"same-site fetch", "GET", "/GetLog", {{"Sec-Fetch-Site", "same-site"}}, -1, 403, ""},
        {"host name not ours", "GET", "/GetLog", {{"Host", "rebind.example:" + std::to_string(port)}}, -1, 403, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto began = steady_clock::now();
        const HttpReply reply = Send(port, c.method, c.uri, command, c.headers, c.forged_length);
        EXPECT_LT(steady_clock::now() - began, std::chrono::seconds(2));
        EXPECT_EQ(c.status, reply.status);
        if (c.body == "xml") {
            EXPECT_EQ("SUCCESS", Read(reply.body).status) << reply.body;
        } else {
            EXPECT_EQ(c.body, reply.body);
        }
        if (c.status == 405) {
            EXPECT_EQ("GET, POST", reply.allow);
        }
    }

    // Bound to 127.0.0.1 only: another loopback address finds nobody.
    EXPECT_THROW(Send(port, "GET", "/GetLog", "", {}, -1, "127.0.0.2"), Poco::Net::NetException);

    // A client outside the allowed networks.
    LoggerServer::Options elsewhere = LoopbackOptions();
    elsewhere.allowed_networks = {"10.0.0.0/8", "::1/128"};
    LoggerServer closed(elsewhere);
    ASSERT_TRUE(closed.Start());
    EXPECT_EQ(403, Send(closed.GetPort(), "GET", "/GetLog").status);
    EXPECT_EQ(403, Post(closed.GetPort(), command).status);

    // A port in use: refused without an exception.
    LoggerServer::Options taken = LoopbackOptions();
    taken.port = port;
    LoggerServer second(taken);
    EXPECT_FALSE(second.Start());
    EXPECT_FALSE(second.IsRunning());
}

// A port another program holds (a second daemon in one namespace) is tried
// again with a growing wait, an error line each time, until it is free; a
// stop ends the tries at once.
TEST(LoggerServerTest, APortInUseIsTriedAgainUntilItOpens) {
    TestRoot root;
    LogCapture capture;
    Poco::Net::ServerSocket holder(Poco::Net::SocketAddress("127.0.0.1", 0));
    const std::uint16_t port = holder.address().port();
    const std::string failed = "HTTP server start failed [127.0.0.1:" + std::to_string(port) + "]";
    auto logged = [](const std::string& part) {
        LoggerLog::Flush();
        std::ifstream in(LoggerLog::GetFilePath());
        std::stringstream text;
        text << in.rdbuf();
        return text.str().find(part) != std::string::npos;
    };

    LoggerServer::Options taken = LoopbackOptions();
    taken.port = port;
    taken.retry_wait = milliseconds(10);
    taken.longest_retry_wait = milliseconds(40);
    LoggerServer server(taken);
    EXPECT_FALSE(server.Start());
    EXPECT_FALSE(server.IsRunning());
    EXPECT_TRUE(WaitFor([&] { return logged(failed + " [") && logged("] retry 2"); }, std::chrono::seconds(20)));
    holder.close();
    ASSERT_TRUE(WaitFor([&] { return server.IsRunning(); }, std::chrono::seconds(20)));
    EXPECT_EQ(port, server.GetPort());
    EXPECT_EQ(200, Send(port, "GET", "/FlushLog").status);
    server.Stop();

    // Waiting for the next try: the stop does not wait for it.
    Poco::Net::ServerSocket again(Poco::Net::SocketAddress("127.0.0.1", 0));
    taken.port = again.address().port();
    taken.retry_wait = std::chrono::hours(1);
    taken.longest_retry_wait = std::chrono::hours(1);
    LoggerServer waiting(taken);
    EXPECT_FALSE(waiting.Start());
    const auto stop_start = steady_clock::now();
    waiting.Stop();
    EXPECT_LT(steady_clock::now() - stop_start, std::chrono::seconds(30));
    EXPECT_FALSE(waiting.IsRunning());

    const std::string log = capture.Finish();
    EXPECT_NE(std::string::npos, log.find("HTTP server listens on [127.0.0.1]:" + std::to_string(port))) << log;
}

// A command that waits (here on its outside program) holds one worker; the
// pages go on being served meanwhile.
TEST(LoggerServerTest, PagesAreServedWhileACommandWaits) {
    TestRoot root;
    ScopedRecordingProcessRunner runner;
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> started{0};
    runner->SetHandler([&](const std::vector<std::string>&) {
        ++started;
        std::unique_lock<std::mutex> lock(mutex);
        released.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
        return RecordingProcessRunner::Exited(0);
    });
    LoggerServer server(LoopbackOptions());
    ASSERT_TRUE(server.Start());
    const std::uint16_t port = server.GetPort();

    auto command = std::async(std::launch::async, [port] { return Post(port, Request("4", "NetworkReset")); });
    ASSERT_TRUE(WaitFor([&] { return started == 1; }, std::chrono::seconds(10)));

    for (int i = 0; i < 20; ++i) {
        const HttpReply page = Send(port, "GET", "/FlushLog");
        EXPECT_EQ(200, page.status);
        EXPECT_EQ("Log flush success.\n", page.body);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    released.notify_all();
    EXPECT_EQ("SUCCESS", Read(command.get().body).status);
}

}  // namespace
}  // namespace orvf
