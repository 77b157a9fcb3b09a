#include "platform/LocalSocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/LocalSocketCutGroup.h"
#include "platform/LocalSocketListener.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

using Clock = LocalSocket::Clock;
using std::chrono::milliseconds;

// Generous: these bound waits that should end at once, on a loaded machine.
constexpr auto kLong = std::chrono::seconds(20);

LocalSocket::Deadline In(std::chrono::milliseconds time) { return Clock::now() + time; }

std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

class LocalSocketTest : public ::testing::Test {
protected:
    std::string SocketPath(const std::string& name = "peer.sock") const { return root_.Path() + "/" + name; }

    // A connected pair: the client and the end the listener accepted.
    void Connect(LocalSocket* client, LocalSocket* server) {
        ASSERT_TRUE(listener_.Listen(SocketPath())) << LocalSocket::ErrorText(listener_.Error());
        ASSERT_TRUE(client->Create());
        ASSERT_TRUE(client->Connect(SocketPath(), In(kLong))) << LocalSocket::ErrorText(client->Error());
        ASSERT_TRUE(listener_.Accept(server, In(kLong))) << LocalSocket::ErrorText(listener_.Error());
    }

    // A connected pair on a socket of its own, with small buffers: a writer
    // soon meets a peer that takes nothing.
    void ConnectSmall(const std::string& name, LocalSocketListener* listener, LocalSocket* client,
                      LocalSocket* server) {
        ASSERT_TRUE(listener->Listen(SocketPath(name + ".sock")));
        ASSERT_TRUE(client->Create());
        ASSERT_TRUE(client->Connect(listener->Path(), In(kLong)));
        ASSERT_TRUE(listener->Accept(server, In(kLong)));
        ASSERT_TRUE(client->SetSendBufferSize(4096));
        ASSERT_TRUE(server->SetReceiveBufferSize(4096));
    }

    TestRoot root_;
    LocalSocketListener listener_;
};

TEST_F(LocalSocketTest, BytesTravelBothWaysAndThePeerIsThisProcess) {
    LocalSocket client;
    LocalSocket server;
    Connect(&client, &server);

    const std::string request = "request";
    ASSERT_TRUE(client.WriteAll(request.data(), request.size(), In(kLong)));
    char got[7] = {};
    std::size_t received = 0;
    ASSERT_TRUE(server.ReadFull(got, sizeof(got), In(kLong), &received));
    EXPECT_EQ(request, std::string(got, received));

    for (LocalSocket* end : {&client, &server}) {
        LocalSocket::PeerCredentials peer;
        ASSERT_TRUE(end->GetPeerCredentials(&peer));
        EXPECT_EQ(::getpid(), peer.pid);
        EXPECT_EQ(::geteuid(), peer.uid);
        EXPECT_EQ(::getegid(), peer.gid);
    }
}

TEST_F(LocalSocketTest, ReadEndsWithWhatCameWhenThePeerCloses) {
    LocalSocket client;
    LocalSocket server;
    Connect(&client, &server);
    const auto sent = Pattern(100);
    ASSERT_TRUE(server.WriteAll(sent.data(), sent.size(), In(kLong)));
    server.Close();

    std::vector<std::uint8_t> got(1000, 0xEE);
    std::size_t received = 0;
    ASSERT_TRUE(client.ReadFull(got.data(), got.size(), In(kLong), &received));
    EXPECT_EQ(100u, received);
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), got.begin()));
}

// A reader that takes a few bytes at a time through small buffers: the writer
// meets many partial writes and must go on where each ended.
TEST_F(LocalSocketTest, PartialWritesContinueWhereTheyEnded) {
    LocalSocket client;
    LocalSocket server;
    Connect(&client, &server);
    ASSERT_TRUE(client.SetSendBufferSize(4096));
    ASSERT_TRUE(server.SetReceiveBufferSize(4096));
    const auto sent = Pattern(200000);

    std::vector<std::uint8_t> got;
    std::thread reader([&] {
        std::uint8_t chunk[97];
        for (;;) {
            std::size_t n = 0;
            const bool ok = server.ReadFull(chunk, sizeof(chunk), In(kLong), &n);
            got.insert(got.end(), chunk, chunk + n);
            if (!ok || n < sizeof(chunk)) return;
        }
    });
    std::size_t written = 0;
    const bool ok = client.WriteAll(sent.data(), sent.size(), In(std::chrono::seconds(60)), &written);
    client.Close();
    reader.join();

    ASSERT_TRUE(ok) << LocalSocket::ErrorText(client.Error());
    EXPECT_EQ(sent.size(), written);
    EXPECT_TRUE(got == sent) << "received " << got.size() << " bytes";
}

// The deadline covers the whole transfer: a peer that keeps taking or giving
// a little keeps every single wait short, but cannot stretch the total.
TEST_F(LocalSocketTest, DeadlineHoldsAcrossPartialTransfersOfATricklingPeer) {
    struct Case {
        const char* name;
        bool writing;  // the client writes to a slow reader, or reads from a slow writer
    };
    for (const Case& c : {Case{"write", true}, Case{"read", false}}) {
        SCOPED_TRACE(c.name);
        LocalSocketListener listener;
        LocalSocket client;
        LocalSocket server;
        ASSERT_NO_FATAL_FAILURE(ConnectSmall(c.name, &listener, &client, &server));

        std::atomic<bool> stop{false};
        std::atomic<std::size_t> moved{0};
        std::thread peer([&] {
            std::uint8_t byte = 0x55;
            while (!stop.load()) {
                std::size_t n = 0;
                const bool ok = c.writing ? server.ReadFull(&byte, 1, In(kLong), &n)
                                          : server.WriteAll(&byte, 1, In(kLong), &n);
                if (!ok || n == 0) return;
                ++moved;
                std::this_thread::sleep_for(milliseconds(5));
            }
        });

        const auto timeout = milliseconds(300);
        const auto start = Clock::now();
        std::vector<std::uint8_t> bytes(c.writing ? 1000000 : 100000);
        std::size_t done = 0;
        const bool ok = c.writing ? client.WriteAll(bytes.data(), bytes.size(), start + timeout, &done)
                                  : client.ReadFull(bytes.data(), bytes.size(), start + timeout, &done);
        const auto elapsed = Clock::now() - start;
        stop = true;
        client.Close();
        peer.join();

        EXPECT_FALSE(ok);
        EXPECT_EQ(ETIMEDOUT, client.Error());
        EXPECT_LT(done, bytes.size());
        EXPECT_GT(moved.load(), 0u) << "the peer took part";
        EXPECT_GE(elapsed, timeout);
        EXPECT_LT(elapsed, std::chrono::seconds(10));
    }
}

TEST_F(LocalSocketTest, WritingToAClosedPeerFailsWithoutASignal) {
    LocalSocket client;
    LocalSocket server;
    Connect(&client, &server);
    server.Close();
    const auto bytes = Pattern(100000);
    EXPECT_FALSE(client.WriteAll(bytes.data(), bytes.size(), In(kLong)));
    EXPECT_EQ(EPIPE, client.Error());
}

// A cut from another thread ends a wait for a peer that hangs at once, long
// before its deadline, and every later operation fails as well.
TEST_F(LocalSocketTest, ACutEndsAWaitForAHangingPeerAtOnce) {
    struct Case {
        const char* name;
        bool writing;  // blocked writing to a peer that reads nothing, or reading from a silent one
    };
    for (const Case& c : {Case{"read", false}, Case{"write", true}}) {
        SCOPED_TRACE(c.name);
        LocalSocketListener listener;
        LocalSocket client;
        LocalSocket server;
        ASSERT_NO_FATAL_FAILURE(ConnectSmall(c.name, &listener, &client, &server));

        // The client says it begins, then hangs on the peer; the peer learns
        // of the beginning, and the test cuts.
        std::vector<std::uint8_t> bytes(c.writing ? 4000000 : 1000);
        std::atomic<bool> ok{true};
        std::size_t done = 0;
        Clock::time_point ended;
        std::thread user([&] {
            const std::uint8_t hello = 1;
            if (!client.WriteAll(&hello, 1, In(kLong))) return;
            ok = c.writing ? client.WriteAll(bytes.data(), bytes.size(), In(kLong), &done)
                           : client.ReadFull(bytes.data(), bytes.size(), In(kLong), &done);
            ended = Clock::now();
        });
        std::uint8_t hello = 0;
        ASSERT_TRUE(server.ReadFull(&hello, 1, In(kLong)));
        const auto cut = Clock::now();
        client.Cut();
        user.join();

        EXPECT_FALSE(ok.load());
        EXPECT_EQ(ECANCELED, client.Error()) << LocalSocket::ErrorText(client.Error());
        EXPECT_LT(done, bytes.size());
        // At once, not at the 20 s deadline; bounded generously for a
        // loaded machine.
        EXPECT_LT(ended - cut, std::chrono::seconds(5));
        EXPECT_TRUE(client.IsCut());
        const std::uint8_t more = 2;
        EXPECT_FALSE(client.WriteAll(&more, 1, In(kLong)));
        EXPECT_EQ(ECANCELED, client.Error());
        EXPECT_FALSE(client.Create());
        EXPECT_EQ(ECANCELED, client.Error());
        // The peer sees the connection end; the object still closes as usual.
        std::uint8_t rest[16];
        std::size_t got = 0;
        EXPECT_TRUE(server.ReadFull(rest, sizeof(rest), In(kLong), &got) || server.Error() == ECONNRESET);
        client.Close();
        EXPECT_FALSE(client.IsOpen());
    }
}

// The sockets of a group are cut together, and so is one that joins after
// the cut, until the group resumes; one that has left is not touched.
TEST_F(LocalSocketTest, AGroupCutsItsMembersAndTheOnesThatJoinUntilItResumes) {
    ASSERT_TRUE(listener_.Listen(SocketPath()));
    LocalSocketCutGroup group;
    const auto connected = [&](LocalSocket& socket) {
        return socket.Create() && socket.Connect(SocketPath(), In(kLong));
    };

    LocalSocket member;
    LocalSocket gone;
    ASSERT_TRUE(connected(member));
    ASSERT_TRUE(connected(gone));
    {
        const LocalSocketCutGroup::Member left(group, gone);
    }
    const LocalSocketCutGroup::Member joined(group, member);
    EXPECT_FALSE(group.IsCut());
    group.Cut();
    EXPECT_TRUE(group.IsCut());
    EXPECT_TRUE(member.IsCut());
    EXPECT_FALSE(gone.IsCut());

    // An exchange that begins after the cut fails before it connects.
    LocalSocket late;
    ASSERT_TRUE(late.Create());
    {
        const LocalSocketCutGroup::Member late_member(group, late);
        EXPECT_FALSE(late.Connect(SocketPath(), In(kLong)));
        EXPECT_EQ(ECANCELED, late.Error());
    }

    group.Resume();
    EXPECT_FALSE(group.IsCut());
    LocalSocket after;
    ASSERT_TRUE(after.Create());
    const LocalSocketCutGroup::Member after_member(group, after);
    EXPECT_TRUE(after.Connect(SocketPath(), In(kLong))) << LocalSocket::ErrorText(after.Error());
    EXPECT_TRUE(member.IsCut()) << "a cut lasts for the socket's life";
}

TEST_F(LocalSocketTest, PathsThatDoNotFitAnAddressAreRefusedBeforeUse) {
    EXPECT_TRUE(LocalSocket::FitsAddress(std::string(107, 'a')));
    EXPECT_FALSE(LocalSocket::FitsAddress(std::string(108, 'a')));
    EXPECT_FALSE(LocalSocket::FitsAddress(""));
    EXPECT_FALSE(LocalSocket::FitsAddress(std::string("/tmp/a\0b", 8)));

    const std::string too_long = root_.Path() + "/" + std::string(120, 'x');
    LocalSocket client;
    ASSERT_TRUE(client.Create());
    EXPECT_FALSE(client.Connect(too_long, In(kLong)));
    EXPECT_EQ(LocalSocket::kErrorPathTooLong, client.Error());
    EXPECT_NE(std::string::npos, LocalSocket::ErrorText(client.Error()).find("too long"));

    LocalSocketListener listener;
    EXPECT_FALSE(listener.Listen(too_long));
    EXPECT_EQ(LocalSocket::kErrorPathTooLong, listener.Error());
}

TEST_F(LocalSocketTest, ConnectFailuresAreCodes) {
    LocalSocket client;
    EXPECT_FALSE(client.Connect(SocketPath(), In(kLong)));
    EXPECT_EQ(LocalSocket::kErrorNotOpen, client.Error());

    ASSERT_TRUE(client.Create());
    EXPECT_FALSE(client.Connect(SocketPath("nobody.sock"), In(kLong)));
    EXPECT_EQ(ENOENT, client.Error());
    EXPECT_FALSE(LocalSocket::ErrorText(ENOENT).empty());
}

TEST_F(LocalSocketTest, AcceptWithoutAClientEndsAtTheDeadline) {
    ASSERT_TRUE(listener_.Listen(SocketPath()));
    LocalSocket server;
    EXPECT_FALSE(listener_.Accept(&server, In(milliseconds(50))));
    EXPECT_EQ(ETIMEDOUT, listener_.Error());
    EXPECT_FALSE(server.IsOpen());
}

// A socket file left by a process that ended without closing.
void LeaveStaleSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    ::close(fd);
}

TEST_F(LocalSocketTest, ListenerReplacesAStaleSocketFileAndRemovesItsOwnOnClose) {
    const std::string path = SocketPath();
    LeaveStaleSocket(path);
    ASSERT_TRUE(::access(path.c_str(), F_OK) == 0);

    ASSERT_TRUE(listener_.Listen(path)) << LocalSocket::ErrorText(listener_.Error());
    LocalSocket client;
    ASSERT_TRUE(client.Create());
    EXPECT_TRUE(client.Connect(path, In(kLong)));

    listener_.Close();
    EXPECT_NE(0, ::access(path.c_str(), F_OK));
}

TEST_F(LocalSocketTest, ListenerLeavesALiveSocketAndOtherFilesAlone) {
    const std::string path = SocketPath();
    ASSERT_TRUE(listener_.Listen(path));
    LocalSocketListener second;
    EXPECT_FALSE(second.Listen(path));
    EXPECT_EQ(EADDRINUSE, second.Error());
    LocalSocket client;
    ASSERT_TRUE(client.Create());
    EXPECT_TRUE(client.Connect(path, In(kLong))) << "the first listener still serves the path";

    const std::string file = SocketPath("plain");
    std::ofstream(file) << "keep";
    LocalSocketListener third;
    EXPECT_FALSE(third.Listen(file));
    EXPECT_EQ(EEXIST, third.Error());
    struct stat info {};
    ASSERT_EQ(0, ::stat(file.c_str(), &info));
    EXPECT_TRUE(S_ISREG(info.st_mode));
}

}  // namespace
}  // namespace orvf
