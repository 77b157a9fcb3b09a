// Clients that send (or fail to send) their request slowly, or come in
// numbers, against the running server with short deadlines: they wait in the
// waiting room without holding a server thread, end at their deadline with
// 408 (their request never runs), meet 503 beyond their share or a full
// queue, and another client's command is answered meanwhile.

#include <gtest/gtest.h>

#include <Poco/Net/NetException.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "CommandTestSupport.h"
#include "command/LoggerServer.h"
#include "settings/LoggerSettingXmlManager.h"
#include "support/TestRoot.h"
#include "support/WaitFor.h"

namespace orvf {
namespace {

using namespace command_test;
using namespace std::chrono_literals;

// Whether the server has sent anything or closed: nothing may have come yet.
bool Answered(Poco::Net::StreamSocket& socket) { return socket.poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ); }

// The status code of an answer ("408" of "408").
std::string StatusLine(const std::string& answer) { return answer.compare(0, 9, "HTTP/1.1 ") == 0 ? answer.substr(9, 3) : answer.substr(0, 40); }

// Sends one byte of the text after another until the server answers (or a
// generous bound); the answer.
std::string Trickle(Poco::Net::StreamSocket& socket, const std::string& text, std::size_t from = 0) {
    for (std::size_t i = from; i < text.size(); ++i) {
        try {
            socket.sendBytes(&text[i], 1);
        } catch (const Poco::Exception&) {
            break;  // closed by the server
        }
        // The pace of a slow client; an answer ends it at once.
        if (socket.poll(Poco::Timespan(0, 50000), Poco::Net::Socket::SELECT_READ)) break;
    }
    return ReadAll(socket);
}

class SlowClientTest : public ::testing::Test {
protected:
    void TearDown() override { TestRoot::ResetSingletons(); }

    static LoggerServer::Options Short() {
        LoggerServer::Options options = LoopbackOptions();
        options.limits.head_timeout = 500ms;
        options.limits.request_timeout = 1500ms;
        options.limits.write_timeout = 2s;
        options.limits.max_per_client = 3;
        options.limits.early_body = 512;
        options.limits.max_large_bodies = 1;
        return options;
    }
    static std::string Level() { return LoggerSettingXmlManager::GetInstance()->GetValue("LogLevel"); }

    TestRoot root_;
};

// Thirty clients of ten addresses that never finish their head hold no
// thread: a command of another client is answered while all of them still
// wait. One more of an address that has its three gets 503 at once.
TEST_F(SlowClientTest, WaitingClientsHoldNoThread) {
    LoggerServer::Options options = Short();
    options.threads = 2;
    options.limits.head_timeout = 60s;  // none of them ends while the test looks
    LoggerServer server(options);
    ASSERT_TRUE(server.Start());
    const std::uint16_t port = server.GetPort();

    std::vector<Poco::Net::StreamSocket> slow;
    for (int address = 10; address < 20; ++address) {
        for (int i = 0; i < 3; ++i) {
            slow.push_back(Connect(port, "127.0.0." + std::to_string(address)));
            const std::string part = "GET /ChangeLogLevel/3 HTTP/1.1\r\nHost: 127.0.0.1\r\n";
            slow.back().sendBytes(part.data(), static_cast<int>(part.size()));
        }
    }
    EXPECT_EQ("503", StatusLine(Raw(port, "GET /GetLog HTTP/1.1\r\n\r\n", "127.0.0.10")));

    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ("SUCCESS", Read(Post(port, Request("1", "GetEditStateForLogger")).body).status);
    }
    for (auto& socket : slow) EXPECT_FALSE(Answered(socket));
    EXPECT_NE("3", Level());
}

// A head that comes a byte at a time ends at its deadline all the same;
// so does a small body the room waits for with it.
TEST_F(SlowClientTest, TrickledRequestsEndAtTheirDeadlineUnrun) {
    LoggerServer server(Short());
    ASSERT_TRUE(server.Start());
    const std::uint16_t port = server.GetPort();
    const std::string level = Level();

    Poco::Net::StreamSocket head = Connect(port);
    EXPECT_EQ("408",
              StatusLine(Trickle(head, "GET /ChangeLogLevel/3 HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(600, 'x'))));

    const std::string command = Request("2", "LoggingStopForLogger");
    const std::string small = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                              std::to_string(command.size()) + "\r\n\r\n" + command;
    Poco::Net::StreamSocket body = Connect(port);
    body.sendBytes(small.data(), static_cast<int>(small.size() - command.size()));
    EXPECT_EQ("408", StatusLine(Trickle(body, small, small.size() - command.size())));
    EXPECT_EQ(level, Level());
}

// A large body is read by a server thread, within the request's deadline;
// only one such read at a time here, the next is refused at once.
TEST_F(SlowClientTest, LargeBodiesEndAtTheRequestDeadlineOneAtATime) {
    ScopedLifecycle lifecycle;
    LoggerServer server(Short());
    ASSERT_TRUE(server.Start());
    const std::uint16_t port = server.GetPort();

    const std::string command = Request("3", "LoggingStopForLogger", "<requestData>" + std::string(2000, ' ') + "</requestData>");
    const std::string head = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(command.size()) +
                             "\r\n\r\n";
    Poco::Net::StreamSocket slow = Connect(port, "127.0.0.2");
    const std::string start = head + command.substr(0, 100);
    slow.sendBytes(start.data(), static_cast<int>(start.size()));
    auto slow_answer = std::async(std::launch::async, [&] { return Trickle(slow, command, 100); });

    // Once a server thread reads it, a second large body is refused (the
    // first may still be in the waiting room for a moment). On a loaded
    // machine a probe may hold the one place just when the slow body's
    // thread asks for it: then the slow body is the one refused at once.
    const std::string probe = Request("6", "GetEditStateForLogger", "<requestData>" + std::string(2000, ' ') + "</requestData>");
    const std::string probe_head = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                   std::to_string(probe.size()) + "\r\n\r\n";
    std::string second;
    ASSERT_TRUE(WaitFor(
        [&] {
            if (slow_answer.wait_for(0s) == std::future_status::ready) return true;
            second = StatusLine(Raw(port, probe_head + probe, "127.0.0.3"));
            return second == "503";
        },
        20s, 20ms))
        << second;
    EXPECT_EQ(second == "503" ? "408" : "503", StatusLine(slow_answer.get())) << "last probe " << second;
    EXPECT_TRUE(lifecycle->Calls().empty());

    // Its slot is free again: a large body sent at once is run.
    EXPECT_EQ("SUCCESS", Read(Post(port, command).body).status);
    EXPECT_EQ(std::vector<std::string>{"StopLogging"}, lifecycle->Calls());
}

// With every thread busy and the queue full, a complete request is answered
// 503 at once instead of waiting or being dropped without a word.
TEST_F(SlowClientTest, AFullQueueIsRefusedAtOnce) {
    ScopedLifecycle lifecycle;
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> waiting{0};
    // The commands wait in the logger core until the test lets them go.
    lifecycle->on_edit_state = [&] {
        ++waiting;
        std::unique_lock<std::mutex> lock(mutex);
        released.wait_for(lock, 60s, [&] { return release; });
    };
    const auto let_go = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            release = true;
        }
        released.notify_all();
    };
    LoggerServer::Options options = Short();
    options.threads = 2;
    options.limits.max_queued = 1;
    options.limits.write_timeout = 60s;
    LoggerServer server(options);
    // Declared after the server: lets the commands go before it stops, also
    // when an assertion ends the test early.
    struct LetGo {
        std::function<void()> go;
        ~LetGo() { go(); }
    } let_go_at_end{let_go};
    ASSERT_TRUE(server.Start());
    const std::uint16_t port = server.GetPort();

    // One after the other: a request is queued until a thread takes it.
    std::vector<std::future<HttpReply>> busy;
    for (int i = 1; i <= 2; ++i) {
        busy.push_back(std::async(std::launch::async, [port] { return Post(port, Request("4", "GetEditStateForLogger")); }));
        ASSERT_TRUE(WaitFor([&] { return waiting == i; }, 30s));
    }
    // Further requests wait in the queue until it is full; the next one is
    // refused at once.
    const std::string get = "GET /GetLog HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<Poco::Net::StreamSocket> queued;
    std::string refused;
    for (int i = 0; i < 20 && refused.empty(); ++i) {
        Poco::Net::StreamSocket socket = Connect(port, "127.0.0." + std::to_string(40 + i));
        socket.sendBytes(get.data(), static_cast<int>(get.size()));
        if (socket.poll(Poco::Timespan(2, 0), Poco::Net::Socket::SELECT_READ)) {
            refused = StatusLine(ReadAll(socket));
        } else {
            queued.push_back(socket);
        }
    }
    EXPECT_EQ("503", refused);
    EXPECT_FALSE(queued.empty());
    let_go();
    for (auto& socket : queued) EXPECT_EQ("200", StatusLine(ReadAll(socket)));
    for (auto& reply : busy) EXPECT_EQ("SUCCESS", Read(reply.get().body).status);
}

}  // namespace
}  // namespace orvf
