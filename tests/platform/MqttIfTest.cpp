/*
 * Drives the static MqttIf calls over real loopback connections and checks the result code, the
 * reply buffer and the time each exchange takes. Most tests prepare a peer, then run one
 * initialize, setup, dataSend and destroy sequence through the fixture's Exchange. Well-formed
 * answers, slow ones included, come from TestCloudServer, silence from StalledPeer, and answers
 * with a false length from RawReplyPeer. The layer's state is static and outlives a test, so the
 * fixture resets it, and an exchange that began has to be destroyed before the next can begin. The
 * TLS tests make their certificates with the openssl program and are skipped where that fails.
 */
#include "platform/MqttIf.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <Poco/Net/Context.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <gtest/gtest.h>

#include "foundation/ProcessRunner.h"
#include "support/TestCloudServer.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

// A buffer with guard bytes after the capacity the layer is told about.
struct GuardedBuffer {
    // An overrun of up to this many bytes still lands inside the vector, so it is detected instead
    // of damaging other memory.
    static constexpr std::size_t kGuard = 64;
    // Differs from NUL and from the 'r' that fills the reply bodies, so a terminator written too
    // far shows as well as a body byte.
    static constexpr char kPattern = '\x5a';

    explicit GuardedBuffer(std::size_t capacity) : capacity(capacity), bytes(capacity + kGuard, kPattern) {}
    char* data() { return bytes.data(); }
    // Looks at the bytes past the capacity alone: with 4096 these are indexes 4096 to 4159. What
    // lies below belongs to the layer and may hold anything.
    bool GuardIntact() const {
        for (std::size_t i = capacity; i < bytes.size(); ++i) {
            if (bytes[i] != kPattern) return false;
        }
        return true;
    }
    std::size_t capacity;
    std::vector<char> bytes;
};

// The text of a reply buffer up to its NUL. A buffer without one (an
// exchange that failed before it wrote its reply) fails the test instead of
// being read past its end.
std::string ReplyText(const char* buffer, std::size_t capacity) {
    // The search is bounded by the capacity, and the string ends before the NUL. The check below
    // is not fatal, so a caller gets an empty text and goes on.
    const char* end = static_cast<const char*>(std::memchr(buffer, '\0', capacity));
    EXPECT_NE(nullptr, end) << "no NUL in the reply buffer";
    return end != nullptr ? std::string(buffer, end) : std::string();
}

// A peer that stalls the exchange: it listens on 127.0.0.1 and either never
// accepts (the kernel still completes the connection), or accepts, completes
// the TLS handshake when it has a certificate, and then neither reads nor
// writes until it is destroyed.
class StalledPeer {
public:
    enum class Mode { kNeverAccept, kAcceptPlain, kAcceptTls };

    // The listener is bound before the constructor returns, so a client may connect at once.
    // Certificate and key matter in kAcceptTls alone; the other modes ignore them.
    StalledPeer(Mode mode, const std::string& certificate = "", const std::string& key = "") : mode_(mode) {
        // Port 0 lets the kernel choose a free port, which Url() reads back from the listener.
        const Poco::Net::SocketAddress address("127.0.0.1", 0);
        if (mode == Mode::kAcceptTls) {
            // Paired with uninitializeSSL() in the destructor, which tests for the same mode.
            Poco::Net::initializeSSL();
            // The Poco context takes the key before the certificate, the reverse of this
            // constructor's order. VERIFY_NONE means the server asks nothing of the client;
            // whether the client accepts the server is the client's own decision.
            Poco::Net::Context::Ptr context(new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, key,
                                                                   certificate, "", Poco::Net::Context::VERIFY_NONE));
            listener_.reset(new Poco::Net::SecureServerSocket(address, 4, context));
        } else {
            listener_.reset(new Poco::Net::ServerSocket(address, 4));
        }
        // Started last, because Serve() uses listener_ from its first step. With kNeverAccept
        // there is no thread, hence the joinable() test in the destructor.
        if (mode != Mode::kNeverAccept) thread_ = std::thread([this] { Serve(); });
    }

    ~StalledPeer() {
        {
            // The flag changes under the mutex so that Serve() cannot test it, find it false and
            // then miss the notification before it begins to wait.
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        stop_.notify_all();
        // The thread has to end before the listener goes, since Serve() polls it. The SSL release
        // follows once the sockets are closed.
        if (thread_.joinable()) thread_.join();
        listener_.reset();
        if (mode_ == Mode::kAcceptTls) Poco::Net::uninitializeSSL();
    }

    // The host can differ from the address listened on: a TLS client has to ask for "localhost",
    // the name in the certificate, though the listener is bound to 127.0.0.1.
    std::string Url(const std::string& scheme, const std::string& host = "127.0.0.1") const {
        return scheme + "://" + host + ":" + std::to_string(listener_->address().port()) + "/cloud/api";
    }

private:
    void Serve() {
        try {
            while (!Stopping()) {
                // Waits in slices of 50 ms (50000 microseconds), so a stop is noticed soon even if
                // no client ever comes. A blocking accept would hold up the join in the
                // destructor.
                if (!listener_->poll(Poco::Timespan(0, 50000), Poco::Net::Socket::SELECT_READ)) continue;
                Poco::Net::StreamSocket connection = listener_->acceptConnection();
                // Poco sockets are handles to a shared implementation, so the handshake done
                // through this temporary applies to connection itself.
                if (mode_ == Mode::kAcceptTls) Poco::Net::SecureStreamSocket(connection).completeHandshake();
                std::unique_lock<std::mutex> lock(mutex_);
                // The connection is a local variable and stays open just as long as this wait.
                // Nothing reads from it, so what the client sends piles up in the kernel buffers
                // until they are full. The predicate also covers a stop that came before the wait.
                stop_.wait(lock, [this] { return stopping_; });
            }
        } catch (const std::exception&) {
            // The client gave up during the handshake.
        }
    }

    // Takes the mutex itself, so it must not be called with the lock held. In Serve() the lock of
    // the loop body has gone out of scope before the loop condition calls this.
    bool Stopping() {
        std::lock_guard<std::mutex> lock(mutex_);
        return stopping_;
    }

    const Mode mode_;
    // Held by its base type so that Serve() and Url() work alike for a plain and a secure
    // listener.
    std::unique_ptr<Poco::Net::ServerSocket> listener_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable stop_;
    // Guarded by mutex_; once true it stays true.
    bool stopping_ = false;
};

// Far more than the kernel buffers of both ends take in.
const std::size_t kLargeRequest = 64u << 20;

// Servers that trickle their answer, one byte at a time.
struct TrickleCase {
    const char* name;
    // Each case slows either the headers or the body and leaves the other pause at zero, so a
    // failure points to the phase that was not bounded.
    std::chrono::milliseconds header_pause;
    std::chrono::milliseconds body_pause;
    std::string body;
    int timeout_seconds;
    int expected;
};

// The slow cases pause 200 ms between bytes, well under their 1 s limit. A limit on each single
// read would therefore never expire, and the cases pass only if the limit covers the whole
// exchange. The quick case sends 18 bytes at 20 ms each, about 360 ms against 20 s.
std::vector<TrickleCase> TrickleCases() {
    using std::chrono::milliseconds;
    return {
        // About 14 s of headers and 20 s of body at that pace.
        {"headers at one byte per 200 ms", milliseconds(200), milliseconds(0), std::string(100, 'h'), 1,
         MqttIf::kErrorTimeout},
        {"body at one byte per 200 ms", milliseconds(0), milliseconds(200), std::string(100, 'b'), 1,
         MqttIf::kErrorTimeout},
        // Slow, but all of it (under half a second) well within the daemon's
        // time-out, even on a loaded machine.
        {"short body at one byte per 20 ms", milliseconds(0), milliseconds(20), "<commandResponse/>", 20,
         MqttIf::kOk},
    };
}

class MqttIfTest : public ::testing::Test {
protected:
    static constexpr int kTimeout = 20;

    void SetUp() override {
        // Backend and CA location are static, so whatever an earlier test left in place is cleared
        // before this one runs.
        MqttIf::SetBackendForTest(nullptr);
        MqttIf::SetExtraCaLocationForTest("");
        cloud_.Start();
    }
    void TearDown() override {
        cloud_.Stop();
        // The location may name a certificate under this fixture's root_, which must not be
        // carried into the next test.
        MqttIf::SetExtraCaLocationForTest("");
    }

    // One complete exchange as the send manager makes it; the time-out is
    // the daemon's default unless given.
    int Exchange(const std::string& url, const std::string& message, char* reply, std::size_t capacity,
                 int timeout_seconds = kTimeout) {
        // A value of its own for an exchange that never began. It returns before destroy(), as
        // there is nothing to undo.
        if (MqttIf::initialize() != 0) return -100;
        int result = MqttIf::setup(MqttIf::kSetupMode);
        if (result == 0) {
            result = MqttIf::dataSend(MqttIf::kSendKind, url.c_str(), message.c_str(), reply, capacity,
                                      timeout_seconds);
        }
        // Runs after a failed setup or send as well: without it the layer would stay initialized
        // and the next initialize() would be refused with kErrorState. A failing destroy is
        // reported here without hiding the result of the exchange.
        EXPECT_EQ(0, MqttIf::destroy());
        return result;
    }

    // An exchange with a 1 s time-out that ends with kErrorTimeout, neither
    // early nor much late.
    void ExpectTimeoutWithinBound(const std::string& url, const std::string& message) {
        char buffer[64];
        const auto start = std::chrono::steady_clock::now();
        // The measured time spans the whole Exchange, so a destroy() that lingered on the stalled
        // connection would break the bound too.
        EXPECT_EQ(MqttIf::kErrorTimeout, Exchange(url, message, buffer, sizeof(buffer), 1));
        ExpectEndedAtTheTimeout(std::chrono::steady_clock::now() - start, 1);
    }

    // For a time-out of 1 s the accepted span is 900 ms up to, but not including, 5 s. The lower
    // bound tells a real time-out from an early failure that returns the same code; the wide upper
    // one allows for a loaded machine.
    static void ExpectEndedAtTheTimeout(std::chrono::steady_clock::duration elapsed, int timeout_seconds) {
        EXPECT_GE(elapsed, std::chrono::milliseconds(900 * timeout_seconds));
        EXPECT_LT(elapsed, std::chrono::seconds(5 * timeout_seconds));
    }

    // Each trickling answer of TrickleCases from the server at url: the slow
    // ones end at the time-out, the one that fits within it arrives whole.
    void ExpectTricklingBounded(TestCloudServer& server, const std::string& url) {
        for (const TrickleCase& c : TrickleCases()) {
            SCOPED_TRACE(c.name);
            TestCloudServer::Reply reply;
            reply.body = c.body;
            reply.header_byte_pause = c.header_pause;
            reply.body_byte_pause = c.body_pause;
            // This stays the server's default reply after the loop, so a caller that goes on using
            // the server has to set or clear it.
            server.SetDefaultReply(reply);
            // Filled with a byte other than NUL, so ReplyText finds a terminator only if the layer
            // wrote one.
            std::vector<char> buffer(1024, 'x');

            const auto start = std::chrono::steady_clock::now();
            const int result = Exchange(url, "<m/>", buffer.data(), buffer.size(), c.timeout_seconds);
            const auto elapsed = std::chrono::steady_clock::now() - start;
            EXPECT_EQ(c.expected, result);

            // The buffer holds a reply only after a whole exchange.
            if (result == MqttIf::kOk) {
                EXPECT_EQ(c.body, ReplyText(buffer.data(), buffer.size()));
            } else if (c.expected != MqttIf::kOk) {
                // Skipped when a case expected to succeed fails: the comparison above has reported
                // that already, and the time bounds describe a time-out.
                ExpectEndedAtTheTimeout(elapsed, c.timeout_seconds);
            }
        }
    }

    // The TLS tests keep their certificates and keys in this directory.
    TestRoot root_;
    TestCloudServer cloud_;
};

TEST_F(MqttIfTest, PostsTheMessageAndReturnsTheReplyWithItsNul) {
    TestCloudServer::Reply reply;
    // The {id} in the template comes back as the request's 7, which ties the answer to the message
    // that was sent.
    reply.body = "<commandResponse id=\"{id}\"><status>SUCCESS</status></commandResponse>";
    cloud_.SetDefaultReply(reply);
    const std::string message = "<?xml version=\"1.0\"?>\n<commandRequest id=\"7\"><command>Ping</command></commandRequest>";
    std::vector<char> buffer(MqttIf::kReplyBufferSize, 'x');

    ASSERT_EQ(MqttIf::kOk, Exchange(cloud_.Url("/api/v1?x=1"), message, buffer.data(), buffer.size()));

    // The buffer was filled with 'x', so this comparison also proves that the NUL directly follows
    // the reply.
    EXPECT_STREQ("<commandResponse id=\"7\"><status>SUCCESS</status></commandResponse>", buffer.data());
    const auto requests = cloud_.Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("POST", requests[0].method);
    // The query string has to travel with the path.
    EXPECT_EQ("/api/v1?x=1", requests[0].path);
    EXPECT_EQ(message, requests[0].body);
    EXPECT_EQ("Ping", requests[0].command);
}

TEST_F(MqttIfTest, CallsOutOfOrderOrWithUnknownConstantsAreRefused) {
    char reply[16];
    const std::string url = cloud_.Url();
    // Before initialize() every other call is a state error. After it, a second initialize() and a
    // dataSend() without setup() are state errors too.
    EXPECT_EQ(MqttIf::kErrorState, MqttIf::destroy());
    EXPECT_EQ(MqttIf::kErrorState, MqttIf::setup(0));
    EXPECT_EQ(MqttIf::kErrorState, MqttIf::dataSend(1, url.c_str(), "m", reply, sizeof(reply), kTimeout));

    ASSERT_EQ(0, MqttIf::initialize());
    EXPECT_EQ(MqttIf::kErrorState, MqttIf::initialize());
    EXPECT_EQ(MqttIf::kErrorState, MqttIf::dataSend(1, url.c_str(), "m", reply, sizeof(reply), kTimeout));
    // A refused constant leaves the layer initialized, so the valid setup() that follows still
    // succeeds.
    EXPECT_EQ(MqttIf::kErrorArgument, MqttIf::setup(1));
    ASSERT_EQ(0, MqttIf::setup(0));
    EXPECT_EQ(MqttIf::kErrorArgument, MqttIf::dataSend(2, url.c_str(), "m", reply, sizeof(reply), kTimeout));
    // Each of these calls spoils one argument and keeps the rest valid, so the refusal can be put
    // down to that argument. None of them ends the session, as the successful destroy() shows.
    EXPECT_EQ(MqttIf::kErrorArgument, MqttIf::dataSend(1, nullptr, "m", reply, sizeof(reply), kTimeout));
    EXPECT_EQ(MqttIf::kErrorArgument, MqttIf::dataSend(1, url.c_str(), nullptr, reply, sizeof(reply), kTimeout));
    EXPECT_EQ(MqttIf::kErrorArgument, MqttIf::dataSend(1, url.c_str(), "m", nullptr, sizeof(reply), kTimeout));
    EXPECT_EQ(MqttIf::kErrorArgument, MqttIf::dataSend(1, url.c_str(), "m", reply, 0, kTimeout));
    // An exchange without a bound is refused.
    EXPECT_EQ(MqttIf::kErrorArgument, MqttIf::dataSend(1, url.c_str(), "m", reply, sizeof(reply), 0));
    EXPECT_EQ(MqttIf::kErrorArgument, MqttIf::dataSend(1, url.c_str(), "m", reply, sizeof(reply), -1));
    EXPECT_EQ(0, MqttIf::destroy());
    // The refusals came before any request reached the server.
    EXPECT_EQ(0u, cloud_.RequestCount());
}

TEST_F(MqttIfTest, ReplySizeLimitCountsTheNulAndNeverOverflows) {
    const std::size_t capacity = 4096;
    struct Case {
        const char* name;
        std::size_t body_size;
        bool chunked;
        int expected;
    };
    // With a capacity of 4096 a body of 4095 bytes fits, as the NUL takes the last place, and one
    // of 4096 does not. The chunked cases matter because such a reply announces no total length,
    // so the excess shows only while reading. An empty body is a success that leaves just the NUL.
    const std::vector<Case> cases = {
        {"fits exactly", capacity - 1, false, MqttIf::kOk},
        {"one byte too long", capacity, false, MqttIf::kErrorReplyTooLarge},
        {"far too long", capacity * 8, false, MqttIf::kErrorReplyTooLarge},
        {"fits exactly, chunked", capacity - 1, true, MqttIf::kOk},
        {"one byte too long, chunked", capacity, true, MqttIf::kErrorReplyTooLarge},
        {"far too long, chunked", capacity * 8, true, MqttIf::kErrorReplyTooLarge},
        {"empty", 0, false, MqttIf::kOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestCloudServer::Reply reply;
        reply.body = std::string(c.body_size, 'r');
        reply.chunked = c.chunked;
        cloud_.SetDefaultReply(reply);
        GuardedBuffer buffer(capacity);

        // The layer is told the capacity without the guard bytes behind it.
        const int result = Exchange(cloud_.Url(), "<m/>", buffer.data(), capacity);
        EXPECT_EQ(c.expected, result);

        // Checked for refused replies as well, since those are the ones that could run past the
        // end.
        EXPECT_TRUE(buffer.GuardIntact());
        if (result == MqttIf::kOk) {
            EXPECT_EQ(c.body_size, ReplyText(buffer.data(), capacity).size());
        }
    }
}

TEST_F(MqttIfTest, FullSizeReplyOfTheSendManagerBuffer) {
    TestCloudServer::Reply reply;
    reply.body = std::string(MqttIf::kReplyBufferSize - 1, 'r');
    cloud_.SetDefaultReply(reply);
    GuardedBuffer buffer(MqttIf::kReplyBufferSize);
    EXPECT_EQ(MqttIf::kOk, Exchange(cloud_.Url(), "<m/>", buffer.data(), MqttIf::kReplyBufferSize));
    EXPECT_EQ(MqttIf::kReplyBufferSize - 1, ReplyText(buffer.data(), MqttIf::kReplyBufferSize).size());

    // One byte more than the largest reply that fits. The buffer is reused, so the guard check at
    // the end covers both exchanges.
    reply.body.push_back('r');
    cloud_.SetDefaultReply(reply);
    EXPECT_EQ(MqttIf::kErrorReplyTooLarge, Exchange(cloud_.Url(), "<m/>", buffer.data(), MqttIf::kReplyBufferSize));
    EXPECT_TRUE(buffer.GuardIntact());
}

TEST_F(MqttIfTest, HttpErrorStatusIsAFailure) {
    for (int status : {500, 404, 302}) {
        SCOPED_TRACE(status);
        TestCloudServer::Reply reply;
        reply.http_status = status;
        // The body reports success, so the failure can come from the HTTP status alone. The 302
        // shows that a redirect counts as a failure too.
        reply.body = TestCloudServer::ResponseDocument("1", "SUCCESS");
        cloud_.SetDefaultReply(reply);
        char buffer[1024];
        EXPECT_EQ(MqttIf::kErrorHttpStatus, Exchange(cloud_.Url(), "<m/>", buffer, sizeof(buffer)));
    }
}

TEST_F(MqttIfTest, ServerHoldingTheReplyPastTheTimeoutFails) {
    TestCloudServer::Reply reply;
    reply.body = TestCloudServer::ResponseDocument("1", "SUCCESS");
    // Twice the upper bound checked below, so an exchange that waited for the reply would miss
    // that bound.
    reply.delay = std::chrono::milliseconds(10000);
    cloud_.SetDefaultReply(reply);
    char buffer[1024];

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(MqttIf::kErrorTimeout, Exchange(cloud_.Url(), "<m/>", buffer, sizeof(buffer), 1));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The 1 s limit ends it, long before the held reply (generous bound).
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_LT(elapsed, std::chrono::milliseconds(5000));
}

TEST_F(MqttIfTest, TricklingServerHoldsTheExchangeNoLongerThanItsTimeout) {
    ExpectTricklingBounded(cloud_, cloud_.Url());
}

TEST_F(MqttIfTest, ServerThatNeverReadsTheRequestHoldsTheExchangeNoLongerThanItsTimeout) {
    StalledPeer peer(StalledPeer::Mode::kAcceptPlain);
    // The message outgrows the socket buffers, so the client is stuck while sending and never gets
    // to wait for a reply.
    ExpectTimeoutWithinBound(peer.Url("http"), std::string(kLargeRequest, 'm'));
}

TEST_F(MqttIfTest, NobodyListeningIsAConnectFailure) {
    TestCloudServer gone;
    gone.Start();
    // The server runs just long enough to yield a port that nobody listens on after Stop().
    const std::string url = gone.Url();
    gone.Stop();
    char buffer[64];
    EXPECT_EQ(MqttIf::kErrorConnect, Exchange(url, "<m/>", buffer, sizeof(buffer)));
}

TEST_F(MqttIfTest, UrlsOtherThanHttpOrHttpsWithAHostAreRefused) {
    struct Case {
        std::string url;
        bool valid;
    };
    const std::string port = std::to_string(cloud_.Port());
    const std::vector<Case> cases = {
        {"http://127.0.0.1:" + port + "/x", true},
        {"HTTPS://example.invalid/x", true},
        {"http://h", true},
        {"", false},
        {"http://", false},
        {"http:///path", false},
        {"ftp://127.0.0.1:" + port + "/x", false},
        {"file:///etc/passwd", false},
        {"127.0.0.1:" + port + "/x", false},
        {"mailto:a@b", false},
        {"http://[::1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(c.valid, MqttIf::IsValidServerUrl(c.url));
        // Valid URLs are not exchanged here: the first would reach cloud_ and break the zero count
        // below. The refused ones pass through initialize and setup, so kErrorUrl comes from
        // dataSend().
        if (!c.valid) {
            char buffer[64];
            EXPECT_EQ(MqttIf::kErrorUrl, Exchange(c.url, "<m/>", buffer, sizeof(buffer)));
        }
    }
    EXPECT_EQ(0u, cloud_.RequestCount());
}

TEST_F(MqttIfTest, HttpsToAPlainHttpServerFails) {
    char buffer[256];
    const int result = Exchange("https://127.0.0.1:" + std::to_string(cloud_.Port()) + "/x", "<m/>", buffer,
                                sizeof(buffer));
    // No particular code is required; the point is that the exchange does not pass as a success.
    EXPECT_NE(MqttIf::kOk, result);
}

// HTTPS against a test cloud with a certificate made for the test: refused
// while nobody trusts it or when it names another host, accepted once its
// certificate is trusted and names the host connected to.
class MqttIfTlsTest : public MqttIfTest {
protected:
    // Makes a self-signed certificate, which can therefore serve as its own CA when its path is
    // given to SetExtraCaLocationForTest(). The host goes into subjectAltName for the name check,
    // and -nodes leaves the key without a passphrase so a server can load it unattended. Returns
    // false if openssl does not start or exits with an error, on which the tests skip themselves.
    bool MakeCertificate(const std::string& name, const std::string& host) {
        const std::string cert = root_.Path() + "/" + name + ".crt";
        const std::string key = root_.Path() + "/" + name + ".key";
        const ProcessResult result = ProcessRunner::GetInstance()->Run(
            {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert, "-days", "1",
             "-subj", "/CN=" + host, "-addext", "subjectAltName=DNS:" + host},
            true);
        return result.started && result.exit_status == 0;
    }
    // Cert() and Key() build the same paths as MakeCertificate(), so the files exist only after it
    // succeeded for that name.
    std::string Cert(const std::string& name) const { return root_.Path() + "/" + name + ".crt"; }
    std::string Key(const std::string& name) const { return root_.Path() + "/" + name + ".key"; }
};

TEST_F(MqttIfTlsTest, CertificateAndHostNameAreVerified) {
    if (!MakeCertificate("good", "localhost") || !MakeCertificate("other", "other.example")) {
        GTEST_SKIP() << "openssl cannot make a test certificate here";
    }
    TestCloudServer tls;
    tls.StartTls(Cert("good"), Key("good"));
    TestCloudServer other;
    other.StartTls(Cert("other"), Key("other"));
    char buffer[1024];

    // Not trusted.
    EXPECT_EQ(MqttIf::kErrorTls, Exchange(tls.UrlWithHost("localhost"), "<m/>", buffer, sizeof(buffer)));
    // The refusal comes in the handshake, before any part of the message is handed over.
    EXPECT_EQ(0u, tls.RequestCount());

    // Trusted, right host.
    MqttIf::SetExtraCaLocationForTest(Cert("good"));
    ASSERT_EQ(MqttIf::kOk, Exchange(tls.UrlWithHost("localhost"), "<commandRequest id=\"3\"><command>Tls</command></commandRequest>",
                                    buffer, sizeof(buffer)));
    EXPECT_NE(nullptr, std::strstr(buffer, "<status>SUCCESS</status>"));
    ASSERT_EQ(1u, tls.RequestCount());
    EXPECT_EQ("Tls", tls.Requests()[0].command);

    // Trusted, but made for another host.
    MqttIf::SetExtraCaLocationForTest(Cert("other"));
    // The certificate is now trusted, so what remains to fail is the name: the URL says localhost,
    // the certificate other.example.
    EXPECT_EQ(MqttIf::kErrorTls, Exchange(other.UrlWithHost("localhost"), "<m/>", buffer, sizeof(buffer)));
    EXPECT_EQ(0u, other.RequestCount());
}

TEST_F(MqttIfTlsTest, TricklingServerHoldsTheExchangeNoLongerThanItsTimeout) {
    if (!MakeCertificate("good", "localhost")) GTEST_SKIP() << "openssl cannot make a test certificate here";
    TestCloudServer tls;
    tls.StartTls(Cert("good"), Key("good"));
    MqttIf::SetExtraCaLocationForTest(Cert("good"));
    ExpectTricklingBounded(tls, tls.UrlWithHost("localhost"));
    // A plain answer still goes through.
    tls.ClearReplies();
    char buffer[1024] = {};
    EXPECT_EQ(MqttIf::kOk, Exchange(tls.UrlWithHost("localhost"), "<m/>", buffer, sizeof(buffer)));
    EXPECT_NE(std::string::npos, ReplyText(buffer, sizeof(buffer)).find("<status>SUCCESS</status>"));
}

// Stalled in the handshake, or in sending a request the server never reads:
// the exchange ends at its time-out, and the shut-down connection raises no
// signal that would end the process.
TEST_F(MqttIfTlsTest, StalledServerHoldsTheExchangeNoLongerThanItsTimeout) {
    if (!MakeCertificate("good", "localhost")) GTEST_SKIP() << "openssl cannot make a test certificate here";
    MqttIf::SetExtraCaLocationForTest(Cert("good"));
    struct Case {
        const char* name;
        StalledPeer::Mode mode;
        std::size_t message_size;
    };
    // In the first case the kernel completes the TCP connection, so the client connects and then
    // waits for a handshake answer; its 16 bytes are never sent. In the second the handshake
    // succeeds and the large message blocks in the encrypted write.
    const std::vector<Case> cases = {
        {"handshake never answered", StalledPeer::Mode::kNeverAccept, 16},
        {"request never read", StalledPeer::Mode::kAcceptTls, kLargeRequest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case and destroyed after the exchange has ended, so the stall lasts
        // throughout the exchange.
        StalledPeer peer(c.mode, Cert("good"), Key("good"));
        ExpectTimeoutWithinBound(peer.Url("https", "localhost"), std::string(c.message_size, 'm'));
    }
}

// A peer that reads the request's headers, writes a fixed answer of raw
// bytes, whatever they claim, and closes.
class RawReplyPeer {
public:
    explicit RawReplyPeer(std::string answer)
        : answer_(std::move(answer)), listener_(Poco::Net::SocketAddress("127.0.0.1", 0), 4) {
        // Started in the body, when answer_ and listener_ both exist, because Serve() reads them.
        thread_ = std::thread([this] { Serve(); });
    }
    // There is no stop signal: Serve() has to end by itself, when the client closes or a 30 s
    // limit expires. A peer that no client contacts holds this join for up to 30 s.
    ~RawReplyPeer() { thread_.join(); }

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(listener_.address().port()) + "/api"; }

private:
    void Serve() {
        try {
            // One exchange, and no waiting for ever for a client that failed.
            if (!listener_.poll(Poco::Timespan(30, 0), Poco::Net::Socket::SELECT_READ)) return;
            Poco::Net::StreamSocket connection = listener_.acceptConnection();
            // Makes a silent client end the receive calls below with an exception, which the catch
            // turns into a normal return.
            connection.setReceiveTimeout(Poco::Timespan(30, 0));
            std::string request;
            char buffer[4096];
            // The blank line that ends the headers may be split across reads, so the search runs
            // over everything received so far.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const int n = connection.receiveBytes(buffer, sizeof(buffer));
                if (n <= 0) return;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            connection.sendBytes(answer_.data(), static_cast<int>(answer_.size()));
            // Marks the end of the answer for the client while this side can still receive.
            // Closing at once with request bytes unread could reset the connection and cost the
            // client part of the answer.
            connection.shutdownSend();
            // Lets the client read all of it before the connection goes.
            while (connection.receiveBytes(buffer, sizeof(buffer)) > 0) {
            }
        } catch (const std::exception&) {
        }
    }

    const std::string answer_;
    Poco::Net::ServerSocket listener_;
    std::thread thread_;
};

TEST_F(MqttIfTest, ReplyShorterThanItsContentLengthIsAFailure) {
    struct Case {
        const char* name;
        std::string answer;
        int expected;
        const char* body;
    };
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n";
    // A claimed length of 36 with 18 bytes sent is a broken transfer, though the part that came
    // looks like a whole document. Without a length the end of the connection ends the body, so
    // the same 18 bytes are a complete reply.
    const std::vector<Case> cases = {
        {"one byte short", head + "Content-Length: 19\r\n\r\n<commandResponse/", MqttIf::kErrorTransport, ""},
        {"no body at all", head + "Content-Length: 500\r\n\r\n", MqttIf::kErrorTransport, ""},
        {"half the body", head + "Content-Length: 36\r\n\r\n<commandResponse/>", MqttIf::kErrorTransport, ""},
        {"exactly its length", head + "Content-Length: 18\r\n\r\n<commandResponse/>", MqttIf::kOk,
         "<commandResponse/>"},
        {"no length, body to the close", head + "\r\n<commandResponse/>", MqttIf::kOk, "<commandResponse/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawReplyPeer peer(c.answer);
        std::vector<char> buffer(1024, 'x');
        EXPECT_EQ(c.expected, Exchange(peer.Url(), "<m/>", buffer.data(), buffer.size()));
        // For the failures the expected text is empty, and ReplyText insists on a NUL: neither the
        // 'x' filling nor a partial reply may be left at the start of the buffer.
        EXPECT_EQ(c.body, ReplyText(buffer.data(), buffer.size()));
    }
}

// The layer can be replaced as a whole; null brings the HTTP transport back.
TEST_F(MqttIfTest, TestBackendReplacesTheTransport) {
    class Fixed : public MqttIf::Backend {
    public:
        int Initialize() override { return 0; }
        int Setup(int) override { return 0; }
        int DataSend(int, const char*, const char*, char* reply, std::size_t capacity, int) override {
            // strncpy fills the rest of the buffer with NULs, so the text is terminated as long as
            // the capacity exceeds its five characters.
            std::strncpy(reply, "fixed", capacity);
            return 0;
        }
        int Destroy() override { return 0; }
    };
    MqttIf::SetBackendForTest(std::make_shared<Fixed>());
    char buffer[1024];
    EXPECT_EQ(0, Exchange(cloud_.Url(), "<m/>", buffer, sizeof(buffer)));
    EXPECT_STREQ("fixed", buffer);
    // The URL was that of a running server, so a count of zero shows that the replacement took the
    // whole exchange.
    EXPECT_EQ(0u, cloud_.RequestCount());

    MqttIf::SetBackendForTest(nullptr);
    EXPECT_EQ(0, Exchange(cloud_.Url(), "<m/>", buffer, sizeof(buffer)));
    EXPECT_EQ(1u, cloud_.RequestCount());
}

}  // namespace
}  // namespace orvf
