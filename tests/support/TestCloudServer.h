#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Poco {
class ThreadPool;
namespace Net {
class HTTPServer;
}
}  // namespace Poco

namespace orvf {

// A stand-in for the cloud server on the loopback interface: an HTTP (or
// HTTPS) server on 127.0.0.1 with an ephemeral port that records every
// request it receives and answers each command with a scripted reply, by
// default a `commandResponse` with status "SUCCESS".
//
// All operations may be called from any thread; the replies are served on
// the server's own threads.
class TestCloudServer {
public:
    // One request as received.
    struct Received {
        std::size_t index = 0;  // 1 for the first request
        std::string method;
        std::string path;       // path and query as sent
        std::string body;
        std::string command;    // text of commandRequest/command; "" when none
        std::string id;         // attribute id of commandRequest; "" when none
        std::chrono::steady_clock::time_point arrived;  // when the body was read
    };

    // What the server answers. Every "{id}" in the body is replaced by the
    // id of the request answered.
    struct Reply {
        int http_status = 200;
        std::string body;
        // Held back this long before the answer (cut short by Stop).
        std::chrono::milliseconds delay{0};
        // Then held back until the next ReleaseHeld (or Stop): the test
        // decides when the answer goes, whatever the machine's pace.
        bool held = false;
        // Sent in chunks, without a Content-Length.
        bool chunked = false;
        // A server that trickles its answer: one byte at a time, with this
        // pause before each byte of the status line and headers, and of the
        // body (always with a Content-Length then). Stop cuts it short.
        std::chrono::milliseconds header_byte_pause{0};
        std::chrono::milliseconds body_byte_pause{0};
    };

    // One summary row as the server keeps it: the last value received under
    // its key, and how often the key was received.
    struct SummaryRow {
        std::string value;  // the text of `p`
        std::string sc;
        std::string fs;
        std::size_t writes = 0;
    };
    // Summary rows by common id and time ("%Y%m%d%H%M%S").
    using SummaryKey = std::pair<std::string, std::string>;
    using SummaryRows = std::map<SummaryKey, SummaryRow>;

    TestCloudServer();
    // Stops the server.
    ~TestCloudServer();
    TestCloudServer(const TestCloudServer&) = delete;
    TestCloudServer& operator=(const TestCloudServer&) = delete;

    // Listens on 127.0.0.1 (port 0: any free port). Throws on failure.
    void Start(std::uint16_t port = 0);
    // The same over TLS with the given PEM certificate and key.
    void StartTls(const std::string& certificate_file, const std::string& key_file, std::uint16_t port = 0);
    // Wakes delayed replies and stops; idempotent.
    void Stop();
    // Lets every held answer of a request received so far go.
    void ReleaseHeld();

    std::uint16_t Port() const;
    // "http://127.0.0.1:<port><path>" ("https" after StartTls); path starts
    // with "/".
    std::string Url(const std::string& path = "/cloud/api") const;
    // The same with the given host name instead of 127.0.0.1.
    std::string UrlWithHost(const std::string& host, const std::string& path = "/cloud/api") const;

    // The status of the default answer ("SUCCESS" at start).
    void SetDefaultStatus(const std::string& status);
    // The answer to every request without a scripted reply.
    void SetDefaultReply(const Reply& reply);
    // The answer to every request of that command.
    void SetReply(const std::string& command, const Reply& reply);
    // Forget every scripted reply and the default; back to "SUCCESS".
    void ClearReplies();

    std::vector<Received> Requests() const;
    std::size_t RequestCount() const;
    void ClearRequests();
    // Waits (bounded) until at least `count` requests have arrived.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    // The summary rows of every "ReceiveLog" and "ReceiveMeasurementData"
    // request the server answered with SUCCESS, as a server keeps them: one
    // row per key, a later one overwriting an earlier one.
    SummaryRows SummaryRecords() const;
    // How often a key came again (the sum of writes - 1 over the rows).
    std::size_t SummaryOverwrites() const;
    void ClearSummaryRecords();

    // Most requests that were being served at the same moment.
    std::size_t MaxConcurrent() const;
    // Requests whose answer is still being held back or written.
    std::size_t InFlight() const;

    // A commandResponse document: the given status and, when not empty, the
    // given XML text inside responseData.
    static std::string ResponseDocument(const std::string& id, const std::string& status,
                                        const std::string& response_data = "");
    // The reply with ResponseDocument of the status for the request's id.
    static Reply StatusReply(const std::string& status, std::chrono::milliseconds delay = std::chrono::milliseconds(0),
                             bool held = false);

    // Shared with the request handlers, which may outlive a stopped server.
    struct State;

private:
    void StartOn(bool secure, const std::string& certificate_file, const std::string& key_file, std::uint16_t port);

    std::shared_ptr<State> state_;
    std::unique_ptr<Poco::ThreadPool> pool_;
    std::unique_ptr<Poco::Net::HTTPServer> server_;
    bool secure_ = false;
    bool ssl_initialized_ = false;
    std::uint16_t port_ = 0;
};

}  // namespace orvf
