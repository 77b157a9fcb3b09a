#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace orvf {

// The messaging layer between the send manager and the cloud server. One
// exchange is always the same four calls on one thread: `initialize`,
// `setup` (0), `dataSend` (1, url, message, reply buffer), `destroy`; each
// answers 0 for success.
//
// The default backend posts the request document over HTTP or HTTPS
// (certificates and host names verified against the system's trusted CAs)
// and hands back the reply body. The caller's time-out bounds the whole
// exchange: connecting, the TLS handshake, sending the request and receiving
// the reply's headers and body all end within it, however slowly the server
// trickles its bytes. Only the look-up of the host name is outside it.
//
// The calls may come from several threads; the state of `initialize` and
// `setup` belongs to the calling thread. The backend in force is never
// released while the process runs, so that an exchange still running at
// exit never calls through a freed one.
class MqttIf {
public:
    // Size of the caller's reply buffer, the terminating NUL included.
    static constexpr std::size_t kReplyBufferSize = 131072;

    // The only values of the two constant arguments.
    static constexpr int kSetupMode = 0;
    static constexpr int kSendKind = 1;

    // Result codes of the default backend (0 is success).
    static constexpr int kOk = 0;
    static constexpr int kErrorState = 2;         // call out of order
    static constexpr int kErrorArgument = 3;      // unknown constant, null pointer
    static constexpr int kErrorUrl = 4;           // not http/https with a host
    static constexpr int kErrorConnect = 5;       // connection refused, unreachable, name unknown
    static constexpr int kErrorTimeout = 6;       // the exchange outlasted its time-out
    static constexpr int kErrorHttpStatus = 7;    // reply status other than 2xx
    static constexpr int kErrorReplyTooLarge = 8; // reply does not fit the buffer
    static constexpr int kErrorTls = 9;           // handshake or certificate refused
    static constexpr int kErrorTransport = 10;    // any other failure of the exchange
    static constexpr int kErrorAborted = 11;      // the daemon stops (AbortExchanges)

    // What an exchange runs on. Tests may replace the default with their own.
    class Backend {
    public:
        virtual ~Backend() = default;
        virtual int Initialize() = 0;
        virtual int Setup(int mode) = 0;
        // Writes the reply and its terminating NUL into reply[0 .. capacity)
        // and answers 0, or answers an error code; never writes beyond
        // capacity. The exchange ends within timeout_seconds.
        virtual int DataSend(int kind, const char* url, const char* message, char* reply, std::size_t capacity,
                             int timeout_seconds) = 0;
        virtual int Destroy() = 0;
    };

    static int initialize();
    static int setup(int mode);
    // reply must hold `capacity` bytes (kReplyBufferSize for the send
    // manager). A reply that does not fit with its NUL is a failure
    // (kErrorReplyTooLarge), never an overflow. timeout_seconds (the cloud
    // access time-out, more than 0) bounds the whole exchange; when it has
    // passed the answer is kErrorTimeout. 0 or less is kErrorArgument.
    static int dataSend(int kind, const char* url, const char* message, char* reply, std::size_t capacity,
                        int timeout_seconds);
    static int destroy();

    // Whether the URL names an http or https server, by the daemon's one rule
    // for server URLs (UrlUtil::IsValidServerUrl).
    static bool IsValidServerUrl(const std::string& url);

    // The daemon stops: the exchange in progress ends at once (its
    // connection is shut down; only a look-up of the host name still runs
    // to its own end) and every later dataSend answers kErrorAborted without
    // connecting, until ResumeExchanges. Either may come from any thread.
    static void AbortExchanges();
    static void ResumeExchanges();
    static bool AreExchangesAborted();

    // Tests only: replaces the backend of every later exchange; null restores
    // the default HTTP backend.
    static void SetBackendForTest(std::shared_ptr<Backend> backend);
    // Tests only: a CA file or folder trusted in addition to the system's,
    // for HTTPS against a test server; "" forgets it.
    static void SetExtraCaLocationForTest(const std::string& location);

private:
    static std::shared_ptr<Backend> CurrentBackend();
};

}  // namespace orvf
