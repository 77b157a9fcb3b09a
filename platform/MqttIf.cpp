#include "platform/MqttIf.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <istream>
#include <mutex>
#include <ostream>
#include <vector>

#include <Poco/Event.h>
#include <Poco/Exception.h>
#include <Poco/Net/DNS.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Runnable.h>
#include <Poco/String.h>
#include <Poco/Thread.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>

#include "foundation/LoggerLog.h"
#include "foundation/UrlUtil.h"
#include "platform/TlsInterface.h"
#include "platform/TlsLibrary.h"

namespace orvf {

namespace {

const std::string kTag = "MqttIf";

std::mutex& ConfigMutex() {
    static std::mutex mutex;
    return mutex;
}

// Never destroyed: whatever still runs an exchange while the process exits
// must find the backend it began with.
std::shared_ptr<MqttIf::Backend>& BackendSlot() {
    static auto* backend = new std::shared_ptr<MqttIf::Backend>();
    return *backend;
}

// Set by AbortExchanges: no exchange begins, and the running ones are cut.
std::atomic<bool> g_aborted{false};

std::string& ExtraCaLocation() {
    static std::string location;
    return location;
}

// Whether the URL's scheme is http or https; throws nothing.
bool ParseServerUrl(const std::string& url, Poco::URI& uri, bool& secure) {
    if (!UrlUtil::IsValidServerUrl(url)) return false;
    try {
        uri = Poco::URI(url);
    } catch (const Poco::Exception&) {
        return false;
    }
    const std::string scheme = Poco::toLower(uri.getScheme());
    if (scheme != "http" && scheme != "https") return false;
    if (uri.getHost().empty()) return false;
    secure = scheme == "https";
    return true;
}

// The extra authorities an https exchange trusts (tests set them).
std::string CaLocation() {
    std::lock_guard<std::mutex> lock(ConfigMutex());
    return ExtraCaLocation();
}

// Whether the exception is the TLS module's failure; without the module no
// TLS exchange ran, so it is not.
bool IsTlsFault(const Poco::Exception& e) {
    const TlsInterface* tls = TlsLibrary::GetInstance()->Loaded();
    return tls != nullptr && tls->IsTlsFault(e);
}

// One deadline over a whole exchange, on the steady clock.
class Deadline {
public:
    explicit Deadline(int seconds) : end_(std::chrono::steady_clock::now() + std::chrono::seconds(seconds)) {}

    std::chrono::steady_clock::time_point End() const { return end_; }

    // What is left of it; throws Poco::TimeoutException once it has passed.
    // Under a millisecond counts as passed: a socket time-out of 0 would
    // mean no time-out at all.
    Poco::Timespan Remaining() const {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(end_ - std::chrono::steady_clock::now());
        if (left < std::chrono::milliseconds(1)) throw Poco::TimeoutException("exchange deadline passed");
        return Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(left.count()));
    }

    // Lets the socket's next send or receive wait only for what is left.
    void Bound(Poco::Net::Socket& socket) const {
        const Poco::Timespan left = Remaining();
        socket.setReceiveTimeout(left);
        socket.setSendTimeout(left);
    }

private:
    std::chrono::steady_clock::time_point end_;
};

// Ends the exchange at its deadline whatever call it is blocked in. Socket
// time-outs bound each read, not a server that trickles its headers or a TLS
// record one byte at a time, and the header reader of the HTTP session reads
// without a way in between. At the deadline the connection is shut down, so
// that the blocked call returns at once. The watch shuts it down through a
// descriptor of its own, which stays valid whenever the session closes its
// own: it never touches a number the system may have handed out again.
class DeadlineWatch : public Poco::Runnable {
public:
    DeadlineWatch(const Poco::Net::Socket& socket, std::chrono::steady_clock::time_point end)
        : end_(end), fd_(::fcntl(socket.impl()->sockfd(), F_DUPFD_CLOEXEC, 0)) {
        if (fd_ < 0) throw Poco::IOException("cannot watch the connection", std::strerror(errno));
        try {
            thread_.start(*this);
        } catch (...) {
            ::close(fd_);
            throw;
        }
    }

    ~DeadlineWatch() override {
        Stop();
        ::close(fd_);
    }

    DeadlineWatch(const DeadlineWatch&) = delete;
    DeadlineWatch& operator=(const DeadlineWatch&) = delete;

    // Shuts the connection down now (the daemon stops).
    void Abort() {
        aborted_ = true;
        ::shutdown(fd_, SHUT_RDWR);
    }
    bool WasAborted() const { return aborted_.load(); }

    // Ends the watch; answers whether the deadline had passed and the
    // connection was shut down.
    bool Stop() {
        if (!stopped_) {
            stopped_ = true;
            stop_.set();
            try {
                thread_.join();
            } catch (...) {
            }
        }
        return fired_.load();
    }

    void run() override {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end_ - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            if (stop_.tryWait(static_cast<long>(left.count()))) return;
        }
        fired_ = true;
        ::shutdown(fd_, SHUT_RDWR);
    }

private:
    const std::chrono::steady_clock::time_point end_;
    const int fd_;
    Poco::Event stop_;
    Poco::Thread thread_;
    std::atomic<bool> fired_{false};
    std::atomic<bool> aborted_{false};
    bool stopped_ = false;
};

// The watches of the exchanges in progress, for AbortExchanges. Never
// destroyed, like the backend.
struct Watches {
    std::mutex mutex;
    std::vector<DeadlineWatch*> list;
};

Watches& RunningWatches() {
    static auto* watches = new Watches();
    return *watches;
}

// Keeps a watch in the list of running exchanges while it lives; one that
// comes after an abort is cut at once.
class WatchEntry {
public:
    explicit WatchEntry(DeadlineWatch& watch) : watch_(watch) {
        Watches& watches = RunningWatches();
        std::lock_guard<std::mutex> lock(watches.mutex);
        watches.list.push_back(&watch_);
        if (g_aborted.load()) watch_.Abort();
    }
    ~WatchEntry() {
        Watches& watches = RunningWatches();
        std::lock_guard<std::mutex> lock(watches.mutex);
        watches.list.erase(std::remove(watches.list.begin(), watches.list.end(), &watch_), watches.list.end());
    }
    WatchEntry(const WatchEntry&) = delete;
    WatchEntry& operator=(const WatchEntry&) = delete;

private:
    DeadlineWatch& watch_;
};

// An HTTP session over a connection made (and secured) beforehand, so that
// the deadline covers connecting and the handshake too.
class ConnectedSession : public Poco::Net::HTTPClientSession {
public:
    // tls: the module that secured the connection, null for plain http.
    ConnectedSession(const Poco::Net::StreamSocket& socket, const TlsInterface* tls)
        : Poco::Net::HTTPClientSession(socket), tls_(tls) {}

protected:
    // As the HTTPS session of the framework does: a server that closes
    // without the TLS goodbye ends a body that runs to the close.
    int read(char* buffer, std::streamsize length) override {
        try {
            return Poco::Net::HTTPClientSession::read(buffer, length);
        } catch (const Poco::Exception& e) {
            if (tls_ != nullptr && tls_->IsUncleanClose(e)) return 0;
            throw;
        }
    }

private:
    const TlsInterface* tls_;
};

// Writes the request body, each piece bounded by what is left.
void WriteBody(std::ostream& out, Poco::Net::Socket& socket, const Deadline& deadline, const char* message,
               std::size_t length) {
    const std::size_t kPiece = 16384;
    out.exceptions(std::ios::badbit);
    for (std::size_t sent = 0; sent < length;) {
        deadline.Bound(socket);
        const std::size_t piece = std::min(kPiece, length - sent);
        out.write(message + sent, static_cast<std::streamsize>(piece));
        sent += piece;
    }
    deadline.Bound(socket);
    out.flush();
}

// Reads the reply body into reply[0 .. capacity) with its NUL, each read
// bounded by what is left; `used` is the number of body bytes read.
int ReadBody(std::istream& in, Poco::Net::Socket& socket, const Deadline& deadline, char* reply,
             std::size_t capacity, std::size_t& used) {
    const std::size_t limit = capacity - 1;
    used = 0;
    in.exceptions(std::ios::badbit);
    for (;;) {
        deadline.Bound(socket);
        if (used == limit) {
            // Full: the reply fits only when nothing follows.
            char extra;
            in.read(&extra, 1);
            if (in.gcount() > 0) return MqttIf::kErrorReplyTooLarge;
            break;
        }
        const std::size_t chunk = std::min<std::size_t>(limit - used, 16384);
        in.read(reply + used, static_cast<std::streamsize>(chunk));
        used += static_cast<std::size_t>(in.gcount());
        if (in.eof()) break;
        if (in.fail()) return MqttIf::kErrorTransport;
    }
    reply[used] = '\0';
    return MqttIf::kOk;
}

// Connects, sends and receives; throws what the framework throws. The watch
// is armed as soon as the connection has a descriptor.
int RunExchange(const Poco::URI& uri, bool secure, const char* message, char* reply, std::size_t capacity,
                const Deadline& deadline, std::unique_ptr<DeadlineWatch>& watch, std::unique_ptr<WatchEntry>& entry) {
    const Poco::Net::SocketAddress address(uri.getHost(), uri.getPort());
    if (g_aborted.load()) return MqttIf::kErrorAborted;
    Poco::Net::StreamSocket connection(address.family());
    watch.reset(new DeadlineWatch(connection, deadline.End()));
    entry.reset(new WatchEntry(*watch));
    connection.connect(address, deadline.Remaining());
    // An abort during the connect found no connection to shut down.
    if (watch->WasAborted()) return MqttIf::kErrorAborted;

    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    if (secure) {
        TlsInterface* tls = TlsLibrary::GetInstance()->Load();
        if (tls == nullptr) return MqttIf::kErrorTls;
        deadline.Bound(connection);
        session.reset(new ConnectedSession(tls->Secure(connection, uri.getHost(), CaLocation()), tls));
    } else {
        session.reset(new ConnectedSession(connection, nullptr));
    }
    session->setKeepAlive(false);

    std::string path = uri.getPathEtc();
    if (path.empty()) path = "/";
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, path, Poco::Net::HTTPMessage::HTTP_1_1);
    const std::size_t length = std::strlen(message);
    request.setHost(uri.getHost(), uri.getPort());
    request.setContentType("text/xml; charset=UTF-8");
    request.setContentLength64(static_cast<Poco::Int64>(length));
    request.setKeepAlive(false);

    deadline.Bound(connection);
    std::ostream& out = session->sendRequest(request);
    WriteBody(out, connection, deadline, message, length);

    deadline.Bound(connection);
    Poco::Net::HTTPResponse response;
    std::istream& in = session->receiveResponse(response);
    const int status = static_cast<int>(response.getStatus());
    if (status < 200 || status > 299) {
        LoggerLog::Debug(kTag, "Http status [" + std::to_string(status) + "]");
        return MqttIf::kErrorHttpStatus;
    }
    if (response.hasContentLength() && response.getContentLength64() > static_cast<Poco::Int64>(capacity - 1)) {
        return MqttIf::kErrorReplyTooLarge;
    }
    std::size_t used = 0;
    const int read = ReadBody(in, connection, deadline, reply, capacity, used);
    // The framework ends a fixed-length body quietly when the connection
    // closes early; a cut reply must not pass for the server's answer.
    if (read == MqttIf::kOk && response.hasContentLength() &&
        static_cast<Poco::Int64>(used) < response.getContentLength64()) {
        LoggerLog::Debug(kTag, "Reply shorter than its length. [" + std::to_string(used) + "/" +
                                   std::to_string(response.getContentLength64()) + "]");
        reply[0] = '\0';
        return MqttIf::kErrorTransport;
    }
    return read;
}

int Exchange(const std::string& url, const char* message, char* reply, std::size_t capacity, int timeout_seconds) {
    Poco::URI uri;
    bool secure = false;
    if (!ParseServerUrl(url, uri, secure)) return MqttIf::kErrorUrl;

    const Deadline deadline(timeout_seconds);
    std::unique_ptr<DeadlineWatch> watch;
    // Declared after the watch: it leaves the list before the watch goes.
    std::unique_ptr<WatchEntry> entry;
    int result = MqttIf::kErrorTransport;
    // The lines name the transport the exchange used: it is HTTP(S) to the
    // server's URL, whatever the settings say of MQTT.
    const std::string exchange = (secure ? "Https exchange with " : "Http exchange with ") + uri.getHost() + ":" +
                                 std::to_string(uri.getPort());
    try {
        result = RunExchange(uri, secure, message, reply, capacity, deadline, watch, entry);
    } catch (const Poco::TimeoutException& e) {
        LoggerLog::Debug(kTag, exchange + " timed out. [" + e.displayText() + "]");
        result = MqttIf::kErrorTimeout;
    } catch (const Poco::Net::ConnectionRefusedException& e) {
        LoggerLog::Debug(kTag, exchange + ": connection refused. [" + e.displayText() + "]");
        result = MqttIf::kErrorConnect;
    } catch (const Poco::Net::DNSException& e) {
        LoggerLog::Debug(kTag, exchange + ": host not found. [" + e.displayText() + "]");
        result = MqttIf::kErrorConnect;
    } catch (const Poco::Exception& e) {
        if (IsTlsFault(e)) {
            LoggerLog::Debug(kTag, exchange + ": TLS failed. [" + e.displayText() + "]");
            result = MqttIf::kErrorTls;
        } else {
            LoggerLog::Debug(kTag, exchange + " failed. [" + e.displayText() + "]");
            result = MqttIf::kErrorTransport;
        }
    } catch (const std::exception& e) {
        LoggerLog::Debug(kTag, exchange + " failed. [" + std::string(e.what()) + "]");
        result = MqttIf::kErrorTransport;
    }
    // Whatever the cut connection made the session answer (an error, an
    // early end of the reply), the exchange was aborted or ran out of time.
    // A reply that was whole before the abort stays the answer.
    entry.reset();
    if (watch && watch->WasAborted() && result != MqttIf::kOk) {
        watch->Stop();
        LoggerLog::Debug(kTag, "Exchange aborted. [the logger stops]");
        reply[0] = '\0';
        return MqttIf::kErrorAborted;
    }
    if (watch && watch->Stop() && result != MqttIf::kErrorTimeout) {
        LoggerLog::Debug(kTag, exchange + " timed out. [connection shut down at the deadline]");
        result = MqttIf::kErrorTimeout;
    }
    return result;
}

// The real transport. Its per-thread stage keeps the four calls in order.
class HttpBackend : public MqttIf::Backend {
public:
    // TLS is made ready by the first https exchange (TlsLibrary), not here:
    // most exchanges of a plant may never need it.
    int Initialize() override {
        if (stage_ != kNone) return MqttIf::kErrorState;
        stage_ = kInitialized;
        return MqttIf::kOk;
    }

    int Setup(int mode) override {
        if (stage_ != kInitialized) return MqttIf::kErrorState;
        if (mode != MqttIf::kSetupMode) return MqttIf::kErrorArgument;
        stage_ = kReady;
        return MqttIf::kOk;
    }

    int DataSend(int kind, const char* url, const char* message, char* reply, std::size_t capacity,
                 int timeout_seconds) override {
        if (stage_ != kReady) return MqttIf::kErrorState;
        if (kind != MqttIf::kSendKind || url == nullptr || message == nullptr || reply == nullptr || capacity == 0 ||
            timeout_seconds <= 0) {
            return MqttIf::kErrorArgument;
        }
        return Exchange(url, message, reply, capacity, timeout_seconds);
    }

    int Destroy() override {
        if (stage_ == kNone) return MqttIf::kErrorState;
        stage_ = kNone;
        return MqttIf::kOk;
    }

private:
    enum Stage { kNone, kInitialized, kReady };
    static thread_local Stage stage_;
};

thread_local HttpBackend::Stage HttpBackend::stage_ = HttpBackend::kNone;

}  // namespace

std::shared_ptr<MqttIf::Backend> MqttIf::CurrentBackend() {
    std::lock_guard<std::mutex> lock(ConfigMutex());
    std::shared_ptr<Backend>& slot = BackendSlot();
    if (!slot) slot = std::make_shared<HttpBackend>();
    return slot;
}

int MqttIf::initialize() { return CurrentBackend()->Initialize(); }

int MqttIf::setup(int mode) { return CurrentBackend()->Setup(mode); }

int MqttIf::dataSend(int kind, const char* url, const char* message, char* reply, std::size_t capacity,
                     int timeout_seconds) {
    if (g_aborted.load()) return kErrorAborted;
    return CurrentBackend()->DataSend(kind, url, message, reply, capacity, timeout_seconds);
}

void MqttIf::AbortExchanges() {
    Watches& watches = RunningWatches();
    std::lock_guard<std::mutex> lock(watches.mutex);
    g_aborted = true;
    // Under the lock: a watch cannot leave the list, so it still lives.
    for (DeadlineWatch* watch : watches.list) watch->Abort();
}

void MqttIf::ResumeExchanges() { g_aborted = false; }

bool MqttIf::AreExchangesAborted() { return g_aborted.load(); }

int MqttIf::destroy() { return CurrentBackend()->Destroy(); }

bool MqttIf::IsValidServerUrl(const std::string& url) {
    Poco::URI uri;
    bool secure = false;
    return ParseServerUrl(url, uri, secure);
}

void MqttIf::SetBackendForTest(std::shared_ptr<Backend> backend) {
    std::lock_guard<std::mutex> lock(ConfigMutex());
    BackendSlot() = std::move(backend);
}

void MqttIf::SetExtraCaLocationForTest(const std::string& location) {
    std::lock_guard<std::mutex> lock(ConfigMutex());
    ExtraCaLocation() = location;
}

}  // namespace orvf
