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

namespace Poco {
class ThreadPool;
namespace Net {
class HTTPServer;
}  // namespace Net
}  // namespace Poco

namespace orvf {

class HttpServerState;

// Owner of the local HTTP server on which command requests (POST) and the
// maintenance pages (GET) arrive.
//
// Who may connect and how much a request may carry are daemon settings that
// only LoggerSetting.xml sets (see LoggerSettingXmlManager): the address to
// listen on, the client networks served (others get 403), further host names
// for Host, the largest POST body. The handlers run on the server's own
// pool; Stop ends the connections in progress, ends the outside programs of
// the commands running and waits for them within a bound.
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
        // A port that cannot be opened is tried again after this wait,
        // doubled after each failure up to the longest one.
        std::chrono::milliseconds retry_wait{5000};
        std::chrono::milliseconds longest_retry_wait{300000};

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
    // cannot be opened (another program holds it) is logged and answered with
    // false; it is then tried again in the background with a growing wait, an
    // error line per failed try, until it opens or Stop is called. The daemon
    // runs on meanwhile.
    bool Start();
    // Stops serving; does nothing when stopped.
    void Stop();
    bool IsRunning() const;
    // The port listened on (the one chosen for port 0); 0 while stopped.
    std::uint16_t GetPort() const;

private:
    // One try at opening the port and starting the server; retries counts
    // the tries after the first one (for the error line).
    bool Open(int retries);
    void RetryUntilOpen();
    void StopRetrying();

    const bool from_settings_;
    Options options_;
    mutable std::mutex mutex_;
    std::shared_ptr<HttpServerState> state_;
    std::unique_ptr<Poco::ThreadPool> pool_;
    std::unique_ptr<Poco::Net::HTTPServer> http_server_;
    std::uint16_t port_ = 0;

    std::mutex retry_mutex_;
    std::condition_variable retry_wake_;
    bool retry_stop_ = false;
    std::thread retry_thread_;
};

}  // namespace orvf
