/*
 * Runs the daemon's HTTP server on loopback ports and checks its answers from the client's side:
 * which pages match, which requests are turned away before a page or command runs, how bodies are
 * framed, how a busy port is retried, and whether a slow command blocks pages. Apart from the page
 * table test, the tests create a TestRoot first and a LoggerServer after it, so the server is
 * destroyed while the root still exists. After Start, requests go to the port from GetPort or the
 * options through Send and Post, or through Raw where the exact bytes matter. Command replies come
 * back as XML, which Read parses, while pages answer in plain text.
 */
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>

#include "CommandTestSupport.h"
#include "command/LoggerServer.h"
#include "command/MyHttpRequestHandler.h"
#include "foundation/FileUtil.h"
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

// Returns the whole logger log as it stands on disk. Lines still buffered are missing, so a caller
// flushes first. A file that can't be opened gives an empty string, which a polling caller counts
// as zero matches.
std::string ReadLog() {
    std::ifstream in(FileUtil::GetInstance()->GetLoggerLogPath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// MatchPage returns the table entry for a URI, or an empty string. Matching is case-sensitive and
// keeps the query string, so "/GetLog?x=1" finds nothing. The bare "/ChangeLogLevel" is no match
// but one more character of any kind makes it one, while "/ChangeLoggerSetting" also matches
// alone.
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
    // The server's own host and port, which an Origin header must name to be accepted below.
    const std::string self = "127.0.0.1:" + std::to_string(port);
    const std::string command = Request("3", "GetEditStateForLogger");
    using Headers = std::map<std::string, std::string>;

    // One request and its expected answer. A forged_length of -1 marks the cases that declare no
    // false length; the body "xml" is a marker that selects the parsed comparison in the loop, not
    // literal text.
    struct Case {
        const char* what;
        std::string method;
        std::string uri;
        Headers headers;
        std::int64_t forged_length;
        int status;
        std::string body;  // "xml": a commandResponse
    };
    // A page that fails still answers 200 and reports FAILURE in its body; the status code tells
    // of the guard alone. Origin must match in both host and port, so the same address on port 1
    // and another host on the right port both get 403. Page texts end with a line break here,
    // which MyHttpRequestHandler::Page itself doesn't add.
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
        {"origin of another host on the same port", "POST", "/", {{"Origin", "http://10.9.9.9:" + std::to_string(port)}},
         -1, 403, ""},
        {"null origin", "POST", "/", {{"Origin", "null"}}, -1, 403, ""},
        {"cross-site fetch", "POST", "/", {{"Sec-Fetch-Site", "cross-site"}}, -1, 403, ""},
        {"same-site fetch", "GET", "/GetLog", {{"Sec-Fetch-Site", "same-site"}}, -1, 403, ""},
        {"host name not ours", "GET", "/GetLog", {{"Host", "rebind.example:" + std::to_string(port)}}, -1, 403, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto began = steady_clock::now();
        const HttpReply reply = Send(port, c.method, c.uri, command, c.headers, c.forged_length);
        // The forged case declares 1073741824 bytes but sends just the short command. A server
        // that waited for the rest would hang, so the time limit proves that the refusal comes
        // from the header alone.
        EXPECT_LT(steady_clock::now() - began, std::chrono::seconds(2));
        EXPECT_EQ(c.status, reply.status);
        if (c.body == "xml") {
            EXPECT_EQ("SUCCESS", Read(reply.body).status) << reply.body;
        } else {
            EXPECT_EQ(c.body, reply.body);
        }
        if (c.status == 405) {
            // A 405 reply has to name the methods that would be accepted.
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
    // The first server is still alive and holds this port, so the bind has to fail.
    taken.port = port;
    LoggerServer second(taken);
    EXPECT_FALSE(second.Start());
    EXPECT_FALSE(second.IsRunning());
}

// A body is framed one way only: one plain Content-Length, or chunked
// (read within the body limit). Anything a second reader could split
// otherwise is refused.
TEST(LoggerServerTest, BodiesAreFramedStrictly) {
    TestRoot root;
    LoggerServer server(LoopbackOptions());  // 64 KiB bodies at most
    ASSERT_TRUE(server.Start());
    const std::uint16_t port = server.GetPort();
    const std::string command = Request("8", "GetEditStateForLogger");
    const std::string length = std::to_string(command.size());
    std::string chunks;
    // Cuts the command into pieces of at most 10 bytes, each led by its size in hexadecimal. A
    // command of 25 bytes would become chunks of size a, a and 5, and the zero chunk after the
    // loop ends the body.
    for (std::size_t at = 0; at < command.size(); at += 10) {
        const std::string piece = command.substr(at, 10);
        char size[16];
        std::snprintf(size, sizeof size, "%zx", piece.size());
        chunks += std::string(size) + "\r\n" + piece + "\r\n";
    }
    chunks += "0\r\n\r\n";
    // 0x10001 is 65537, one byte above the 64 KiB limit, so this single chunk is the smallest body
    // that must be refused.
    const std::string big_chunk = "10001\r\n" + std::string(0x10001, ' ') + "\r\n0\r\n\r\n";
    // Stops after the Host line without the blank line, so that each case can add its own framing
    // headers and then close the header block.
    const std::string post = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    struct Case {
        const char* what;
        std::string request;
        std::string status;
    };
    // Repeated lengths are refused even when they agree, and so is a sign in front of a correct
    // number. An unsupported coding gets 501 rather than 400, and an oversized chunked body 413.
    const Case cases[] = {
        {"one length", post + "Content-Length: " + length + "\r\n\r\n" + command, "200"},
        {"chunked", post + "Transfer-Encoding: chunked\r\n\r\n" + chunks, "200"},
        {"chunked beyond the limit", post + "Transfer-Encoding: chunked\r\n\r\n" + big_chunk, "413"},
        {"two equal lengths", post + "Content-Length: " + length + "\r\nContent-Length: " + length + "\r\n\r\n" + command,
         "400"},
        {"two lengths", post + "Content-Length: " + length + "\r\nContent-Length: 5\r\n\r\n" + command, "400"},
        {"a list as length", post + "Content-Length: " + length + ", " + length + "\r\n\r\n" + command, "400"},
        {"a signed length", post + "Content-Length: +" + length + "\r\n\r\n" + command, "400"},
        {"length and chunked", post + "Content-Length: " + length + "\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks,
         "400"},
        {"another coding", post + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunks, "501"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string answer = Raw(port, c.request);
        // "HTTP/1.1 " has 9 characters and the status code 3, hence the first 12.
        EXPECT_EQ("HTTP/1.1 " + c.status, answer.substr(0, 12)) << answer.substr(0, 200);
        if (c.status == "200") {
            // Status 200 alone would not show that the body arrived whole; the command's own
            // SUCCESS does, also when it was put together from chunks.
            EXPECT_NE(std::string::npos, answer.find("<status>SUCCESS</status>")) << answer;
        }
    }
}

// A port that cannot be opened is tried again, with an error line each
// time, until it opens; a server that goes ends its retry.
TEST(LoggerServerTest, APortInUseIsTriedAgainUntilItOpens) {
    TestRoot root;
    LogCapture capture;
    // Port 0 lets the system choose a free port, which this socket then keeps occupied until it is
    // reset.
    auto blocker = std::make_unique<Poco::Net::ServerSocket>(Poco::Net::SocketAddress("127.0.0.1", 0));
    LoggerServer::Options options = LoopbackOptions();
    options.port = blocker->address().port();
    // Short waits, so that several tries fit into the test.
    options.retry_first = std::chrono::milliseconds(20);
    options.retry_max = std::chrono::milliseconds(80);
    LoggerServer server(options);
    EXPECT_FALSE(server.Start());
    // A false result from Start isn't final: the server goes on trying in the background.
    EXPECT_TRUE(server.IsRetrying());
    // A second server competes for the same port, so that one of the two is left retrying after
    // the other has opened it.
    LoggerServer gone(options);
    EXPECT_FALSE(gone.Start());

    // A few failed tries, then the port frees and the server opens it.
    const auto tries = [&] {
        LoggerLog::Flush();
        // Both servers log the same address and port, so this counts their failures together. Six
        // lines are the two failed Start calls and at least four retries.
        return LogCapture::Count(ReadLog(), "HTTP server start failed [127.0.0.1:" + std::to_string(options.port) + "]");
    };
    ASSERT_TRUE(WaitFor([&] { return tries() >= 6; }, std::chrono::seconds(30)));
    blocker.reset();
    // Either server may win the freed port, so the rest of the test works with whichever did.
    ASSERT_TRUE(WaitFor([&] { return server.IsRunning() || gone.IsRunning(); }, std::chrono::seconds(30)));
    // Whichever opened it serves; the other keeps trying until it goes.
    LoggerServer& open = server.IsRunning() ? server : gone;
    EXPECT_EQ(options.port, open.GetPort());
    EXPECT_EQ("Log flush success.\n", Send(options.port, "GET", "/FlushLog").body);
    EXPECT_FALSE(open.IsRetrying());
    // Stopped, the other tries no more.
    LoggerServer& other = &open == &server ? gone : server;
    EXPECT_TRUE(other.IsRetrying());
    other.Stop();
    EXPECT_FALSE(other.IsRetrying());
    const std::string log = capture.Finish();
    EXPECT_NE(std::string::npos, log.find("[E] LSvr HTTP server start failed [127.0.0.1:")) << log;
    EXPECT_NE(std::string::npos, log.find(" retry in ")) << log;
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
    // The handler reports that it was entered and then blocks until released. The 30 second bound
    // lets a failed test end: on an early return the future's destructor waits for the command,
    // which the timeout then frees.
    runner->SetHandler([&](const std::vector<std::string>&) {
        ++started;
        std::unique_lock<std::mutex> lock(mutex);
        released.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
        return RecordingProcessRunner::Exited(0);
    });
    LoggerServer server(LoopbackOptions());
    ASSERT_TRUE(server.Start());
    const std::uint16_t port = server.GetPort();

    // Post blocks until the reply arrives, so it needs a thread of its own.
    auto command = std::async(std::launch::async, [port] { return Post(port, Request("4", "NetworkReset")); });
    // Without this wait the pages could be served before the command occupies its worker, and the
    // test would prove nothing.
    ASSERT_TRUE(WaitFor([&] { return started == 1; }, std::chrono::seconds(10)));

    for (int i = 0; i < 20; ++i) {
        const HttpReply page = Send(port, "GET", "/FlushLog");
        EXPECT_EQ(200, page.status);
        EXPECT_EQ("Log flush success.\n", page.body);
    }
    {
        // The flag changes under the mutex, so the handler can't miss the wakeup between testing
        // the flag and going to sleep.
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    released.notify_all();
    EXPECT_EQ("SUCCESS", Read(command.get().body).status);
}

}  // namespace
}  // namespace orvf
