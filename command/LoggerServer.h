#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command/HttpConnectionLimits.h"

namespace Poco {
class ThreadPool;
namespace Net {
class HTTPServer;
}  // namespace Net
}  // namespace Poco

namespace orvf {

class HttpListenSocketImpl;
class HttpServerState;

// Owner of the local HTTP server on which command requests (POST) and the
// maintenance pages (GET) arrive. Connections wait in a waiting room
// (HttpListenSocketImpl) until their request has arrived, within deadlines
// and a share per client (HttpConnectionLimits), so slow or numerous clients
// cannot hold the server's threads.
//
// Who may connect and how much a request may carry are daemon settings that
// only LoggerSetting.xml sets (see LoggerSettingXmlManager): the address to
// listen on, the client networks served (others get 403), further host names
// for Host, the largest POST body. The handlers run on the server's own
// pool. Stop takes no new connection, ends the pauses and outside programs
// of the commands running, lets them answer within a bound, and only then
// closes the connections.
class LoggerServer {
public:
    static constexpr std::uint16_t kPort = 8082;
    static constexpr int kBacklog = 64;

    struct Options {
        std::string bind_address = "0.0.0.0";
        // 0: any free port (tests).
        std::uint16_t port = kPort;
        std::vector<std::string> allowed_networks;
        std::vector<std::string> server_names;
        std::size_t max_body_size = 8 * 1024 * 1024;
        // Requests served at once.
        int threads = 16;
        // Deadlines and shares of the connections (tests shorten them).
        HttpConnectionLimits limits;
        // A port that cannot be opened is tried again after this wait,
        // doubled at every failure up to retry_max; 0: not tried again.
        std::chrono::milliseconds retry_first{std::chrono::seconds(1)};
        std::chrono::milliseconds retry_max{std::chrono::seconds(60)};

        // The daemon settings' values.
        static Options FromSettings();
    };

    // The options are read from the daemon settings at each Start.
    LoggerServer();
    // Fixed options (tests).
    explicit LoggerServer(const Options& options);
    // Stops the server.
    virtual ~LoggerServer();
    LoggerServer(const LoggerServer&) = delete;
    LoggerServer& operator=(const LoggerServer&) = delete;

    // Opens the port and starts serving, unless it runs already. A port that
    // cannot be opened (in use, an address not up yet) is logged and
    // answered with false; it is then tried again in the background with a
    // growing wait and an error line per attempt, until it opens or the
    // server goes.
    bool Start();
    // Stops serving, and stops trying to open the port; does nothing when
    // stopped.
    void Stop();
    // A request ran on past the stop's bound: its thread and the server it
    // uses were left to it, and still run.
    bool LeftRequestRunning() const;
    bool IsRunning() const;
    // The port listened on (the one chosen for port 0); 0 while stopped.
    std::uint16_t GetPort() const;
    // Whether a port that could not be opened is being tried again.
    bool IsRetrying() const;

private:
    // Opens the port and starts the server; the caller holds mutex_. A
    // failure is logged, naming the next try when there is one.
    bool Open(std::chrono::milliseconds next_try);
    void StartRetry();
    // Tries again after `first`, waiting twice as long after each failure,
    // at most `longest`.
    void RetryLoop(std::chrono::milliseconds first, std::chrono::milliseconds longest);
    // Ends a retry and waits for its thread.
    void CancelRetry();

    const bool from_settings_;
    Options options_;
    mutable std::mutex mutex_;
    std::shared_ptr<HttpServerState> state_;
    std::unique_ptr<Poco::ThreadPool> pool_;
    std::unique_ptr<Poco::Net::HTTPServer> http_server_;
    // The server's listening socket and waiting room, owned by the server.
    HttpListenSocketImpl* room_ = nullptr;
    std::uint16_t port_ = 0;
    bool left_running_ = false;

    mutable std::mutex retry_mutex_;
    std::condition_variable retry_cv_;
    std::thread retry_thread_;
    bool retrying_ = false;
    bool retry_stop_ = false;
};

}  // namespace orvf
