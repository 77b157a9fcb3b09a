/*
 * Runs access requests against a local socket peer that plays the daemon, and checks the bytes
 * sent, the outcome given to the callback and the lines logged. A typical test starts a RawPeer on
 * the socket path, fills a request through SetBuffer, executes it and then looks at what a
 * RecordingCallback noted. The peer must be listening before the request runs, and what its thread
 * stored may be read only after Join. Requests are owned through a Ptr or by a Channel, and the
 * release itself matters: one that has not run reports itself as dropped at that moment.
 */
#include "rs485/RS485AccessRequest.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "foundation/Channel.h"
#include "platform/LocalSocket.h"
#include "platform/LocalSocketListener.h"
#include "rs485/ComSocketPeerPolicy.h"
#include "rs485/DeviceComProcessAccessData.h"
#include "rs485/RS485AccessRequestCallback.h"
#include "settings/LoggerSettingXmlManager.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"
#include "support/WaitFor.h"
#include "rs485/ExchangeTestSupport.h"

namespace orvf {
namespace {

using exchange_test::RecordingCallback;
using exchange_test::TestRequest;

using Clock = std::chrono::steady_clock;
using Data = DeviceComProcessAccessData;
using std::chrono::milliseconds;

// Bounds for what should happen at once, on a loaded machine.
constexpr auto kLong = std::chrono::seconds(20);
// The exchange's own time-outs in the tests that run into them.
constexpr auto kShort = milliseconds(250);

// This is the value of the setting, not the path used: SocketPath places it below the root of the
// test, and peers must listen there.
const char* const kSocketSetting = "/run/orvfcd/orvalen.com";

// The term i / 256 keeps the pattern from repeating every 256 bytes, so a lost or doubled block
// shows up in a comparison. With seed 1, byte 0 is 1, while byte 256 is (3328 + 1 + 1) & 0xFF = 2.
std::vector<std::uint8_t> Pattern(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 13 + seed + i / 256) & 0xFF);
    return bytes;
}

// A stand-in for the communication daemon: accepts one connection and runs
// the given behaviour on it, on its own thread.
class RawPeer {
public:
    using Behaviour = std::function<void(LocalSocket&)>;

    // Listening starts in the constructor itself, before the thread, so a client may connect as
    // soon as the object exists. If it fails there is no thread, and Listening() tells the test.
    // The behaviour is copied into the thread, but whatever it captures by reference must outlive
    // this object.
    RawPeer(const std::string& path, Behaviour behaviour) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        listening_ = listener_.Listen(path);
        if (!listening_) return;
        thread_ = std::thread([this, behaviour] {
            LocalSocket connection;
            // The deadline lets the thread end, and with it the join, even when no client ever
            // connects.
            if (!listener_.Accept(&connection, Clock::now() + kLong)) return;
            behaviour(connection);
        });
    }
    ~RawPeer() {
        // Destroying a std::thread that is still joinable would end the whole process. The join
        // waits for the behaviour to return, so a behaviour must finish by itself.
        if (thread_.joinable()) thread_.join();
    }

    bool Listening() const { return listening_; }
    // Once this returns, the test may read what the behaviour wrote. The destructor then finds
    // nothing left to join.
    void Join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    LocalSocketListener listener_;
    bool listening_ = false;
    std::thread thread_;
};

// Reads the whole request (until the client stops sending or closes).
std::vector<std::uint8_t> ReadRequest(LocalSocket& connection, std::size_t size, std::size_t chunk = 0) {
    std::vector<std::uint8_t> got;
    // Without a chunk size the request is asked for in one piece.
    if (chunk == 0) chunk = size;
    std::vector<std::uint8_t> piece(chunk);
    while (got.size() < size) {
        std::size_t n = 0;
        // Asking for no more than the rest matters: the client keeps its end open while it waits
        // for the answer, so a read beyond the request would block until the deadline.
        const bool ok = connection.ReadFull(piece.data(), std::min(chunk, size - got.size()), Clock::now() + kLong, &n);
        // The bytes are kept before the result is looked at, so a read that fails part of the way
        // still contributes what it got.
        got.insert(got.end(), piece.begin(), piece.begin() + n);
        if (!ok || n == 0) break;
    }
    return got;
}

// Waits, reading nothing, until the client has closed its end.
void WaitForHangUp(LocalSocket& connection) {
    // POLLIN is left out on purpose: bytes waiting unread must not wake the call, or the peer
    // would leave too early. POLLHUP and POLLERR are reported without being asked for.
    pollfd entry{connection.Fd(), POLLRDHUP, 0};
    ::poll(&entry, 1, static_cast<int>(std::chrono::milliseconds(kLong).count()));
}

// Reads and drops what comes until the client has closed its end.
void WaitForClose(LocalSocket& connection) {
    std::uint8_t byte;
    std::size_t n = 0;
    // The deadline is renewed for every byte. The loop ends when a read fails or brings nothing,
    // which is what a closed connection looks like.
    while (connection.ReadFull(&byte, 1, Clock::now() + kLong, &n) && n == 1) {
    }
}

// What a log gained since the last look: Logger.log of one root keeps the
// lines of every capture before.
std::string Fresh(const std::string& log, std::size_t* seen) {
    // The min keeps substr from throwing if the log is shorter than the mark. With a mark of 300
    // and a log of 450 characters, the last 150 are returned and the mark moves to 450.
    const std::string fresh = log.substr(std::min(*seen, log.size()));
    *seen = log.size();
    return fresh;
}

class RS485AccessRequestTest : public ::testing::Test {
protected:
    // root_ is a member and so exists before SetUp runs; the setting is written with the root
    // already in place.
    void SetUp() override {
        ASSERT_TRUE(LoggerSettingXmlManager::GetInstance()->SetValue("ComSocketPath", kSocketSetting));
    }

    std::string SocketPath() const { return root_.PathOf(kSocketSetting); }

    // A serial request of channel 3 with a query for address 5.
    static std::vector<std::uint8_t> SerialRequest() {
        Data data(3, Data::kChannelTypeSerial);
        data.GetPortEntry(5)[0] = 5;
        // A slot starts with the address, followed by the command: a length of two bytes, low byte
        // first, and then the frame. Here 6, 0 announces the six bytes 5, 3, 0, 0, 0, 2.
        std::uint8_t* slot = data.GetCommandSlot(5);
        slot[0] = 5;
        const std::uint8_t command[] = {6, 0, 5, 3, 0, 0, 0, 2};
        std::memcpy(slot + 1, command, sizeof(command));
        // The bytes are copied out because data and its buffer end with this function.
        return std::vector<std::uint8_t>(data.GetBuffer(), data.GetBuffer() + data.GetSize());
    }

    // Runs a request on this thread and releases it.
    static void Run(TestRequest* request) {
        // Ownership passes to this Ptr, so the request is gone when Run returns and the caller's
        // pointer must not be used again.
        RS485AccessRequest::Ptr owner(request);
        request->Execute();
    }

    TestRoot root_;
};

TEST_F(RS485AccessRequestTest, ThePeerGetsEveryByteOnceInOrderAndItsResponseIsDelivered) {
    // Far more than the socket holds, through small buffers and a reader that
    // takes little at a time: the request goes out in many partial writes.
    std::vector<std::uint8_t> request_bytes = SerialRequest();
    // The size, the two 2048-byte buffers and reads of 61 bytes belong together: with larger
    // buffers the request could go out in one write and the test would no longer cover partial
    // ones.
    const auto tail = Pattern(120000, 1);
    request_bytes.insert(request_bytes.end(), tail.begin(), tail.end());
    const auto response = Pattern(Data::kResponseSize, 2);

    std::vector<std::uint8_t> received;
    // The lambda captures by reference and runs on the peer's thread, so the vectors it uses are
    // declared before the peer.
    RawPeer peer(SocketPath(), [&](LocalSocket& connection) {
        connection.SetReceiveBufferSize(2048);
        received = ReadRequest(connection, request_bytes.size(), 61);
        connection.WriteAll(response.data(), response.size(), Clock::now() + kLong);
    });
    ASSERT_TRUE(peer.Listening());

    RecordingCallback callback;
    auto* request = new TestRequest(&callback);
    request->send_buffer = 2048;
    request->SetBuffer(request_bytes.data(), static_cast<int>(request_bytes.size()));
    request->SetRequestId(7);
    Run(request);
    // The peer's thread fills received, so it has to be joined before the comparison.
    peer.Join();

    // Comparing inside EXPECT_TRUE keeps a failure from printing more than 120000 bytes.
    EXPECT_TRUE(received == request_bytes) << "received " << received.size() << " of " << request_bytes.size();
    const auto calls = callback.Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(RS485AccessRequest::kCodeSuccess, calls[0].code);
    ASSERT_TRUE(calls[0].has_response);
    EXPECT_TRUE(calls[0].response == response);
    EXPECT_EQ(std::vector<int>{7}, callback.BeforeSendIds());
    // The announcement with id 7 comes before anything is sent, when there can't be a response
    // yet.
    EXPECT_FALSE(callback.BeforeSendHadResponse());
}

TEST_F(RS485AccessRequestTest, TheBytesSentAreTheSnapshotTakenAtSetBuffer) {
    std::vector<std::uint8_t> channel_buffer = SerialRequest();
    const std::vector<std::uint8_t> snapshot = channel_buffer;
    std::vector<std::uint8_t> received;
    RawPeer peer(SocketPath(), [&](LocalSocket& connection) {
        received = ReadRequest(connection, snapshot.size());
        // An answer that stops where the result slots would begin is still a success.
        const std::vector<std::uint8_t> status_only(Data::kResultSlotTableOffset, 0);
        connection.WriteAll(status_only.data(), status_only.size(), Clock::now() + kLong);
    });
    ASSERT_TRUE(peer.Listening());

    RecordingCallback callback;
    auto* request = new TestRequest(&callback);
    // The copy has to be made in this call. If the request kept just the pointer, the peer would
    // receive the 0xFF bytes written below.
    request->SetBuffer(channel_buffer.data(), static_cast<int>(channel_buffer.size()));
    // The next cycle rewrites the channel's buffer while the request waits.
    std::fill(channel_buffer.begin(), channel_buffer.end(), 0xFF);
    Run(request);
    peer.Join();

    EXPECT_TRUE(received == snapshot);
    ASSERT_EQ(1u, callback.Calls().size());
    EXPECT_EQ(RS485AccessRequest::kCodeSuccess, callback.Calls()[0].code);
}

TEST_F(RS485AccessRequestTest, AResponseCutShortIsDeliveredWithZerosAfterIt) {
    const std::vector<std::uint8_t> request_bytes = SerialRequest();
    const auto part = Pattern(100, 3);
    RawPeer peer(SocketPath(), [&](LocalSocket& connection) {
        ReadRequest(connection, request_bytes.size());
        // The connection ends when the behaviour returns, so the client sees the end of the answer
        // after 100 bytes.
        connection.WriteAll(part.data(), part.size(), Clock::now() + kLong);
    });
    ASSERT_TRUE(peer.Listening());

    RecordingCallback callback;
    auto* request = new TestRequest(&callback);
    request->SetBuffer(request_bytes.data(), static_cast<int>(request_bytes.size()));
    Run(request);

    const auto calls = callback.Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(RS485AccessRequest::kCodeSuccess, calls[0].code);
    ASSERT_TRUE(calls[0].has_response);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), calls[0].response.begin()));
    // ASSERT stops at the first byte that isn't zero, and the index is printed with it.
    for (std::size_t i = part.size(); i < Data::kResponseSize; ++i) ASSERT_EQ(0, calls[0].response[i]) << i;
    EXPECT_TRUE(callback.BeforeSendIds().empty()) << "a request without id announces nothing";
}

// Every way an exchange fails, each reported once, without response, well
// before the bound of a real daemon's time-outs.
TEST_F(RS485AccessRequestTest, FailuresAreReportedOnceWithTheirCode) {
    // peer is called just before the request runs, and prepare after the buffer has been set, so
    // that it can replace the buffer as well as change time-outs or the policy.
    struct Case {
        const char* name;
        int expected;
        std::function<std::unique_ptr<RawPeer>(const std::string&)> peer;  // null: nobody listens
        std::function<void(TestRequest*)> prepare;
        const char* log_part;  // a line the failure leaves, or null
    };
    const std::vector<std::uint8_t> request_bytes = SerialRequest();
    const std::size_t request_size = request_bytes.size();
    const auto no_peer = [](const std::string&) { return std::unique_ptr<RawPeer>(); };
    const auto nothing = [](TestRequest*) {};
    // Peer and client are the same process here, so the uid in the line is our own. The policy of
    // that case allows just the next higher uid and therefore refuses it. The string must outlive
    // the cases, which hold a pointer to its characters.
    const std::string refused_line = "[W] 485AcReq <C3> orvfcd peer refused. uid:[" + std::to_string(::geteuid()) + "]";
    const std::vector<Case> cases = {
        {"socket cannot be made", RS485AccessRequest::kCodeSocketFailed, no_peer,
         [](TestRequest* r) { r->fail_socket = true; }, nullptr},
        {"nobody listens", RS485AccessRequest::kCodeConnectFailed, no_peer, nothing, nullptr},
        {"peer of a user not allowed", RS485AccessRequest::kCodeConnectFailed,
         [](const std::string& path) {
             return std::make_unique<RawPeer>(path, [](LocalSocket& connection) {
                 std::uint8_t byte;
                 std::size_t n = 0;
                 // The read ends without a byte when the client closes the connection.
                 connection.ReadFull(&byte, 1, Clock::now() + kLong, &n);
                 EXPECT_EQ(0u, n) << "a refused peer is sent nothing";
             });
         },
         [](TestRequest* r) { r->SetPeerPolicy(ComSocketPeerPolicy({::geteuid() + 1})); }, refused_line.c_str()},
        {"peer never reads", RS485AccessRequest::kCodeWriteFailed,
         [](const std::string& path) { return std::make_unique<RawPeer>(path, WaitForHangUp); },
         [](TestRequest* r) {
             // More than any local socket holds.
             std::vector<std::uint8_t> big = SerialRequest();
             // The 4 MiB keep the valid request at their front and are filled up with 0x11. They
             // replace the buffer set before prepare ran.
             big.resize(4 << 20, 0x11);
             r->SetBuffer(big.data(), static_cast<int>(big.size()));
             r->send_buffer = 4096;
             // The first value bounds the writing and the second the reading. Only the one under
             // test is short, so the failure can't come from the other.
             r->SetTimeouts(kShort, kLong);
         },
         "orvfcd write fail. error:[Connection timed out]"},
        {"peer never answers", RS485AccessRequest::kCodeReadFailed,
         [request_size](const std::string& path) {
             return std::make_unique<RawPeer>(path, [request_size](LocalSocket& connection) {
                 ReadRequest(connection, request_size);
                 WaitForClose(connection);
             });
         },
         [](TestRequest* r) { r->SetTimeouts(kLong, kShort); }, "orvfcd read fail. error:[Connection timed out]"},
        {"peer trickles its answer", RS485AccessRequest::kCodeReadFailed,
         [request_size](const std::string& path) {
             return std::make_unique<RawPeer>(path, [request_size](LocalSocket& connection) {
                 ReadRequest(connection, request_size);
                 // One byte at a time until the client goes away.
                 const std::uint8_t byte = 0x42;
                 // A byte every 10 ms would keep alive a time-out that restarts with each byte.
                 // The 250 ms must therefore cover the answer as a whole. The loop ends when a
                 // write fails because the client has gone.
                 while (connection.WriteAll(&byte, 1, Clock::now() + kLong)) {
                     std::this_thread::sleep_for(milliseconds(10));
                 }
             });
         },
         [](TestRequest* r) { r->SetTimeouts(kLong, kShort); }, "orvfcd read fail. error:[Connection timed out]"},
    };
    // The cases share one root and thus one log. The last two leave the same read fail line, so
    // without the mark the second of them would count it twice.
    std::size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        auto peer = c.peer(SocketPath());
        RecordingCallback callback;
        auto* request = new TestRequest(&callback);
        request->SetBuffer(request_bytes.data(), static_cast<int>(request_bytes.size()));
        c.prepare(request);
        const auto start = Clock::now();
        Run(request);
        const auto elapsed = Clock::now() - start;
        // This joins the peer's thread, so the checks inside its behaviour are done before the
        // case is judged.
        peer.reset();
        const std::string log = Fresh(capture.Finish(), &seen);

        const auto calls = callback.Calls();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(c.expected, calls[0].code);
        EXPECT_FALSE(calls[0].has_response);
        EXPECT_LT(elapsed, std::chrono::seconds(8)) << "ended by the short time-out, not the default one";
        if (c.log_part != nullptr) {
            EXPECT_EQ(1u, LogCapture::Count(log, c.log_part)) << log;
        }
    }
}

TEST_F(RS485AccessRequestTest, ASocketPathThatFitsNoAddressIsRefusedBeforeConnecting) {
    // The setting alone has 115 characters, and the root in front of it makes the path longer
    // still; the expected length is therefore taken from PathOf. The address field of a local
    // socket on Linux has 108 bytes, one of them for the closing zero, which gives the maximum of
    // 107.
    const std::string long_setting = "/run/" + std::string(110, 'p');
    ASSERT_TRUE(LoggerSettingXmlManager::GetInstance()->SetValue("ComSocketPath", long_setting));
    LogCapture capture;
    RecordingCallback callback;
    auto* request = new TestRequest(&callback);
    const auto bytes = SerialRequest();
    request->SetBuffer(bytes.data(), static_cast<int>(bytes.size()));
    Run(request);
    const std::string log = capture.Finish();

    ASSERT_EQ(1u, callback.Calls().size());
    EXPECT_EQ(RS485AccessRequest::kCodeConnectFailed, callback.Calls()[0].code);
    EXPECT_EQ(1u, LogCapture::Count(log, "[E] 485AcReq <C3> ComSocketPath does not fit a socket address. length:[" +
                                             std::to_string(root_.PathOf(long_setting).size()) + "] max:[107]"))
        << log;
}

TEST_F(RS485AccessRequestTest, ACancelledRequestReportsNoSuccessButItsFailure) {
    const std::vector<std::uint8_t> request_bytes = SerialRequest();
    {
        RawPeer peer(SocketPath(), [&](LocalSocket& connection) {
            ReadRequest(connection, request_bytes.size());
            const auto response = Pattern(Data::kResponseSize, 4);
            connection.WriteAll(response.data(), response.size(), Clock::now() + kLong);
        });
        ASSERT_TRUE(peer.Listening());
        RecordingCallback callback;
        auto* request = new TestRequest(&callback);
        request->SetBuffer(request_bytes.data(), static_cast<int>(request_bytes.size()));
        // The peer is ready to send a complete answer, so the cancellation is what keeps a success
        // from being reported.
        request->Cancel();
        Run(request);
        peer.Join();
        EXPECT_TRUE(callback.Calls().empty());
    }
    {
        RecordingCallback callback;
        auto* request = new TestRequest(&callback);
        // This failure arises without a peer and is reported although the request was cancelled
        // first. Whoever cancels must still be ready for a call.
        request->fail_socket = true;
        request->Cancel();
        Run(request);
        ASSERT_EQ(1u, callback.Calls().size());
        EXPECT_EQ(RS485AccessRequest::kCodeSocketFailed, callback.Calls()[0].code);
    }
}

// A stop or a waiter that gives up cancels the request while the daemon
// holds its exchange: the exchange is cut at once (not at the daemon's 10 s
// time-out), reported as the failure it is, and its waiter released.
TEST_F(RS485AccessRequestTest, CancellingARunningExchangeCutsItAtOnce) {
    const std::vector<std::uint8_t> request_bytes = SerialRequest();
    // Signals that the peer has the complete request. Cancelling after that point hits the client
    // while it waits for the answer, which is why the expected code is the one for a failed read.
    std::promise<void> request_read;
    RawPeer peer(SocketPath(), [&](LocalSocket& connection) {
        ReadRequest(connection, request_bytes.size());
        request_read.set_value();
        // Holds the exchange, answering nothing, until the logger goes.
        WaitForHangUp(connection);
    });
    ASSERT_TRUE(peer.Listening());

    RecordingCallback callback;
    // The worker uses a raw pointer, so this Ptr has to hold the request until the worker is
    // joined.
    RS485AccessRequest::Ptr request(new TestRequest(&callback));
    request->SetBuffer(request_bytes.data(), static_cast<int>(request_bytes.size()));
    auto completion = std::make_shared<std::promise<int>>();
    std::future<int> outcome = completion->get_future();
    request->SetCompletion(completion);
    std::thread worker([raw = request.get()] { raw->Execute(); });
    ASSERT_EQ(std::future_status::ready, request_read.get_future().wait_for(kLong));

    const auto cancelled = Clock::now();
    request->Cancel();
    // Waiting here while the test still owns the request shows that the exchange itself releases
    // the waiter, and not the destruction of the request.
    ASSERT_EQ(std::future_status::ready, outcome.wait_for(kLong));
    const auto ended = Clock::now();
    worker.join();
    peer.Join();

    EXPECT_EQ(1, outcome.get());
    // Well before the exchange's own 10 s read time-out.
    EXPECT_LT(ended - cancelled, std::chrono::seconds(5));
    const auto calls = callback.Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(RS485AccessRequest::kCodeReadFailed, calls[0].code);
    EXPECT_FALSE(calls[0].has_response);
}

TEST_F(RS485AccessRequestTest, ARequestReleasedWithoutRunningReportsDroppedOnce) {
    RecordingCallback callback;
    {
        // The end of the block releases the last reference. The request has an id but was not
        // executed, so no announcement with that id is made.
        RS485AccessRequest::Ptr refused(new RS485AccessRequest(&callback));
        refused->SetRequestId(3);
    }
    ASSERT_EQ(1u, callback.Calls().size());
    EXPECT_EQ(RS485AccessRequest::kCodeDropped, callback.Calls()[0].code);
    EXPECT_FALSE(callback.Calls()[0].has_response);
    EXPECT_TRUE(callback.BeforeSendIds().empty());

    // Left queued on a channel that goes away; the cancelled one stays silent.
    RecordingCallback queued;
    {
        // The channel is not started, so the requests stay in its queue until its destruction
        // releases them. The callback is declared outside the block because it is called at that
        // moment.
        Channel channel;
        channel.Post(new RS485AccessRequest(&queued));
        channel.Post(new RS485AccessRequest(&queued));
        auto* cancelled = new RS485AccessRequest(&queued);
        cancelled->Cancel();
        channel.Post(cancelled);
    }
    const auto calls = queued.Calls();
    ASSERT_EQ(2u, calls.size());
    for (const auto& call : calls) EXPECT_EQ(RS485AccessRequest::kCodeDropped, call.code);
}

// A waiter for a request is released exactly once with 1 however the
// request ends without a response: failed, dropped by its poster while
// others still hold it, cancelled, or released without running.
TEST_F(RS485AccessRequestTest, EveryEndWithoutAResponseReleasesTheWaiterWithOne) {
    struct Case {
        const char* name;
        // The owner is passed by reference so that a case can release the request itself; r must
        // not be used after that.
        std::function<void(TestRequest*, RS485AccessRequest::Ptr&)> end;
    };
    // Dropping twice must have the effect of dropping once: setting the value of a promise a
    // second time would throw.
    const Case cases[] = {
        {"socket failed", [](TestRequest* r, RS485AccessRequest::Ptr&) { r->fail_socket = true, r->Execute(); }},
        {"dropped by its poster", [](TestRequest* r, RS485AccessRequest::Ptr&) { r->Drop(), r->Drop(); }},
        {"cancelled and released", [](TestRequest* r, RS485AccessRequest::Ptr& owner) {
             r->Cancel();
             owner = nullptr;
         }},
        {"released without running", [](TestRequest*, RS485AccessRequest::Ptr& owner) { owner = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingCallback callback;
        auto completion = std::make_shared<std::promise<int>>();
        std::future<int> outcome = completion->get_future();
        auto* request = new TestRequest(&callback);
        RS485AccessRequest::Ptr owner(request);
        request->SetRequestId(9);
        request->SetCompletion(completion);
        // From here on the test holds no reference to the promise. If the request went away
        // without setting a value, get() below would throw for a broken promise instead of
        // returning 1.
        completion.reset();
        c.end(request, owner);
        // Everything happens on this thread, so the result has to be there without any waiting
        // when the case has ended.
        ASSERT_EQ(outcome.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        EXPECT_EQ(outcome.get(), 1);
        // The cancelled request reports nothing, hence at most one call and not exactly one.
        EXPECT_LE(callback.Calls().size(), 1u);
        owner = nullptr;
    }
}

TEST_F(RS485AccessRequestTest, ACallbackThatThrowsIsLoggedAndTheWorkerGoesOn) {
    LogCapture capture;
    RecordingCallback callback;
    // The call for the first request throws, and the second request then shows whether the worker
    // survived it.
    callback.ThrowOnNext(1);
    Channel channel;
    channel.Start();
    // Nobody listens: both exchanges fail at once with -2.
    for (int id : {1, 2}) {
        RS485AccessRequest* request = new RS485AccessRequest(&callback);
        const auto bytes = SerialRequest();
        request->SetBuffer(bytes.data(), static_cast<int>(bytes.size()));
        request->SetRequestId(id);
        // The channel owns the request from here on, and the worker may finish it at any moment,
        // so it is set up completely before it is posted.
        channel.Post(request);
    }
    // Stopping earlier could catch the second request still in the queue, and its outcome would
    // not be that of an exchange.
    ASSERT_TRUE(callback.WaitForCalls(2));
    channel.Stop();
    const std::string log = capture.Finish();

    const auto calls = callback.Calls();
    // The call that threw counts as delivered. The release of that request must not add a dropped
    // report to it.
    ASSERT_EQ(2u, calls.size()) << "one outcome per request, none dropped after the throw";
    EXPECT_EQ((std::vector<int>{1, 2}), callback.BeforeSendIds());
    EXPECT_EQ(1u, LogCapture::Count(log, "[E] 485AcReq <C3> OnResponse exception. message[callback broke]")) << log;
}

TEST_F(RS485AccessRequestTest, CommandSlotsAreLoggedWithTheirOperationAndBroadcastMark) {
    struct Slot {
        int address;
        std::vector<std::uint8_t> command;  // length field and frame
    };
    struct Case {
        const char* name;
        int type;
        std::vector<Slot> slots;
        std::vector<std::string> lines;
    };
    // In the serial frames the first byte after the length is the unit, and in the LAN frames it
    // follows a header of six bytes. A 0 there marks a broadcast, as in both slots 7. The printed
    // bytes include the length field. The number in brackets is the operation mapped to the
    // address: 12 for address 5, and a dash for 9, which is mapped to 0.
    const std::vector<Case> cases = {
        {"serial",
         Data::kChannelTypeSerial,
         {{5, {6, 0, 5, 3, 0, 0, 0, 2}}, {7, {6, 0, 0, 6, 0, 1, 0, 9}}, {9, {2, 0, 9, 1}}},
         {"[D] 485AcReq <C3:05> PutOStream [12][0600050300000002]",
          "[D] 485AcReq <C3:07> PutOStreamForBc [-][0600000600010009]",
          "[D] 485AcReq <C3:09> PutOStream [-][02000901]"}},
        {"LAN",
         Data::kChannelTypeLan,
         {{5, {8, 0, 0, 1, 0, 0, 0, 6, 5, 3}}, {7, {8, 0, 0, 1, 0, 0, 0, 6, 0, 6}}},
         {"[D] 485AcReq <C3:05> PutOStream [12][08000001000000060503]",
          "[D] 485AcReq <C3:07> PutOStreamForBc [-][08000001000000060006]"}},
    };
    std::size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Data data(3, c.type);
        for (const Slot& slot : c.slots) {
            std::uint8_t* at = data.GetCommandSlot(slot.address);
            at[0] = static_cast<std::uint8_t>(slot.address);
            std::memcpy(at + 1, slot.command.data(), slot.command.size());
        }
        LogCapture capture;
        // No callback is needed, as the request is only logged and then released without running.
        RS485AccessRequest::Ptr request(new RS485AccessRequest(nullptr));
        request->SetBuffer(data.GetBuffer(), data.GetSize());
        request->SetOperationIdMap({{5, 12}, {9, 0}});
        request->LogCommandSlots();
        const std::string log = Fresh(capture.Finish(), &seen);
        for (const std::string& line : c.lines) {
            // The line break is part of the search, so a line that goes on with further bytes does
            // not match.
            EXPECT_EQ(1u, LogCapture::Count(log, line + "\n")) << line << "\n" << log;
        }
        // PutOStream is also the beginning of PutOStreamForBc, so this counts both kinds and shows
        // that empty slots leave no line.
        EXPECT_EQ(c.lines.size(), LogCapture::Count(log, "PutOStream"));
    }
}

TEST_F(RS485AccessRequestTest, CodesHaveTexts) {
    // Codes run from 0 down to -5. A new code at -6 needs a text, a longer loop and another value
    // for the unknown case below.
    for (int code = 0; code >= -5; --code) EXPECT_NE("unknown", RS485AccessRequest::CodeText(code)) << code;
    EXPECT_EQ("dropped", RS485AccessRequest::CodeText(RS485AccessRequest::kCodeDropped));
    EXPECT_EQ("unknown", RS485AccessRequest::CodeText(-6));
}

}  // namespace
}  // namespace orvf
