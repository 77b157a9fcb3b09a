// How long a command of an ordinary client takes to be answered while 200
// slow clients keep connections to the local HTTP server open, each sending
// one byte every 2 s (what the server ends is opened again at once, what it
// refuses with 503 at the next byte's time). The server runs with the
// daemon's own limits. Scenarios: heads that never end, from 25 addresses
// (8 each, a client's share) and from one address (its share held, the rest
// refused and retried); bodies larger than the waiting room waits for, from
// 25 addresses. The time of an iteration is the command's round trip;
// counters: the longest one, and the slow connections open when the
// commands were sent.

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchEnvironment.h"
#include "command/LoggerServer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSlowClients = 200;

enum Scenario { kHeadsManyAddresses, kHeadsOneAddress, kBodiesManyAddresses };

// 200 connections that send a byte every 2 s; a closed one is opened again.
class SlowClients {
public:
    SlowClients(std::uint16_t port, Scenario scenario) : port_(port), scenario_(scenario) {
        thread_ = std::thread([this] { Run(); });
    }
    ~SlowClients() {
        stop_ = true;
        thread_.join();
    }
    int Open() const { return open_.load(); }

private:
    struct Slow {
        Poco::Net::StreamSocket socket;
        bool connected = false;
        std::string text;
        std::size_t sent = 0;
    };

    std::string Source(int i) const {
        if (scenario_ == kHeadsOneAddress) return "127.0.0.2";
        return "127.0.1." + std::to_string(1 + i / 8);
    }

    std::string Text() const {
        if (scenario_ != kBodiesManyAddresses) return "GET /GetLoggerSettings HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(4096, 'x');
        return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n<commandRequest id=\"1\">" +
               std::string(4096, ' ');
    }

    void Connect(Slow& slow, int i) {
        slow = Slow();
        try {
            slow.socket = Poco::Net::StreamSocket(Poco::Net::SocketAddress::IPv4);
            slow.socket.impl()->bind(Poco::Net::SocketAddress(Source(i), 0), false);
            slow.socket.connect(Poco::Net::SocketAddress("127.0.0.1", port_));
            slow.text = Text();
            // The head of a body sender goes at once; then its body trickles.
            const std::size_t first = scenario_ == kBodiesManyAddresses ? slow.text.find("\r\n\r\n") + 4 : 1;
            slow.socket.sendBytes(slow.text.data(), static_cast<int>(first));
            slow.sent = first;
            slow.connected = true;
        } catch (const Poco::Exception&) {
            slow.connected = false;
        }
    }

    void Run() {
        std::vector<Slow> slow(kSlowClients);
        for (int i = 0; i < kSlowClients; ++i) Connect(slow[static_cast<std::size_t>(i)], i);
        auto next = Clock::now();
        while (!stop_) {
            int open = 0;
            // Every 2 s each client sends its byte, or comes again.
            const bool tick = Clock::now() >= next;
            for (int i = 0; i < kSlowClients; ++i) {
                Slow& s = slow[static_cast<std::size_t>(i)];
                try {
                    // An answer (503, 408) or a close ends it. One that had
                    // its turn (408, a close) comes again at once, so that
                    // the server holds as many as it lets in; one refused
                    // (503) at its next byte's time.
                    if (s.connected && s.socket.poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ)) {
                        char answer[16] = {};
                        int got = 0;
                        try {
                            got = s.socket.receiveBytes(answer, sizeof answer - 1);
                        } catch (const Poco::Exception&) {
                        }
                        s.socket.close();
                        s.connected = false;
                        if (got <= 0 || std::string(answer, static_cast<std::size_t>(got)).find(" 503") == std::string::npos) {
                            Connect(s, i);
                        }
                    }
                    if (s.connected && tick && s.sent < s.text.size()) {
                        s.socket.sendBytes(&s.text[s.sent], 1);
                        ++s.sent;
                    }
                } catch (const Poco::Exception&) {
                    s.connected = false;
                }
                if (!s.connected && tick) Connect(s, i);
                open += s.connected ? 1 : 0;
            }
            open_ = open;
            if (tick) next = Clock::now() + std::chrono::seconds(2);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    const std::uint16_t port_;
    const Scenario scenario_;
    std::atomic<bool> stop_{false};
    std::atomic<int> open_{0};
    std::thread thread_;
};

std::string Command(std::uint16_t port) {
    Poco::Net::HTTPClientSession session("127.0.0.1", port);
    session.setTimeout(Poco::Timespan(120, 0));
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "/", Poco::Net::HTTPMessage::HTTP_1_1);
    const std::string body = "<commandRequest id=\"9\"><command>GetEditStateForLogger</command></commandRequest>";
    request.setContentLength64(static_cast<std::int64_t>(body.size()));
    session.sendRequest(request) << body;
    Poco::Net::HTTPResponse response;
    std::ostringstream text;
    Poco::StreamCopier::copyStream(session.receiveResponse(response), text);
    return text.str();
}

void BM_CommandBesideSlowClients(benchmark::State& state) {
    orvf_bench::Environment& env = orvf_bench::Env();
    env.Silence();
    orvf::LoggerServer::Options options;
    options.bind_address = "127.0.0.1";
    options.port = 0;
    options.allowed_networks = {"127.0.0.0/8"};
    orvf::LoggerServer server(options);
    if (!server.Start()) {
        env.Restore();
        state.SkipWithError("server did not start");
        return;
    }
    SlowClients slow(server.GetPort(), static_cast<Scenario>(state.range(0)));
    // Every slow client has sent a few bytes before the first command.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    double longest = 0.0;
    double open = 0.0;
    int failed = 0;
    for (auto _ : state) {
        const auto began = Clock::now();
        const std::string reply = Command(server.GetPort());
        const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
        state.SetIterationTime(seconds);
        longest = std::max(longest, seconds);
        open += slow.Open();
        if (reply.find("SUCCESS") == std::string::npos) ++failed;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    env.Restore();
    state.counters["longest_ms"] = longest * 1000.0;
    state.counters["slow_open"] = open / static_cast<double>(state.iterations());
    state.counters["failed"] = failed;
}

BENCHMARK(BM_CommandBesideSlowClients)
    ->Arg(kHeadsManyAddresses)
    ->Arg(kHeadsOneAddress)
    ->Arg(kBodiesManyAddresses)
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);

}  // namespace
