// The daemon's board over the board simulator's board socket: against the
// orvf_board_sim program (contacts switched and frames dumped through its
// control socket, the program stopped and killed under the calls), and
// against its server in this process where the test must see the board
// (removing the callback while announcements flow, the wire's bytes).

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BoardSocketServer.h"
#include "SimulatedBoard.h"
#include "platform/SocketBoard.h"
#include "support/WaitFor.h"

extern char** environ;

namespace orvf {
namespace {

using namespace std::chrono_literals;
using Library = BoardInterface::Library;

constexpr auto kGenerous = 30000ms;
// The stall test's deadline: short, so that it is quick, yet long enough for
// the calls that must succeed on a loaded machine; the bound it is held to
// is 5x. The other tests give their calls kGenerous: they wait on no stall.
constexpr auto kCallDeadline = 2000ms;

// One command line to a control socket, the answer back (up to "OK", an
// "ERR" line or "END").
std::string Ask(const std::string& path, const std::string& line) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    timeval timeout{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string answer;
    const std::string out = line + "\n";
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
        ::close(fd);
        return "<no connection>";
    }
    for (;;) {
        if (answer == "OK\n" || answer.rfind("ERR", 0) == 0 ||
            (answer.size() >= 4 && answer.compare(answer.size() - 4, 4, "END\n") == 0)) {
            break;
        }
        char chunk[512];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        answer.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

// What a callback was given, for the test thread to wait on.
struct Seen {
    std::atomic<int> calls{0};
    std::atomic<int> last{0};
    std::function<int(int)> Callback() {
        return [this](int value) {
            last = value;
            ++calls;
            return value;
        };
    }
};

class Folder {
public:
    Folder() {
        char folder[] = "/tmp/orvf_socket_board_XXXXXX";
        if (::mkdtemp(folder) != nullptr) path_ = folder;
    }
    ~Folder() {
        ::unlink((path_ + "/control").c_str());
        ::unlink((path_ + "/board").c_str());
        ::rmdir(path_.c_str());
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The simulator program with both sockets in a folder of its own.
class SimulatorProgram {
public:
    explicit SimulatorProgram(const std::string& folder)
        : control_(folder + "/control"), board_(folder + "/board") {
        std::vector<std::string> args = {ORVF_BOARD_SIM, "--socket", control_, "--board-socket", board_};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~SimulatorProgram() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGTERM);
        Reap();
    }

    bool Ready() const {
        return pid_ > 0 && WaitFor([&] { return Ask(control_, "help").find("END") != std::string::npos &&
                                                ::access(board_.c_str(), F_OK) == 0; },
                                   kGenerous, 20ms);
    }
    void Signal(int signal) const { ::kill(pid_, signal); }
    // Returns once the program is stopped: a signal is delivered later.
    bool Stall() const {
        int status = 0;
        return ::kill(pid_, SIGSTOP) == 0 && ::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
    }
    void Reap() {
        int status = 0;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    std::string Control(const std::string& line) const { return Ask(control_, line); }
    const std::string& BoardPath() const { return board_; }

private:
    std::string control_;
    std::string board_;
    pid_t pid_ = -1;
};

TEST(SocketBoardProgramTest, ContactsReachTheCallbackAndTheQueueAndStoredFramesAreDumped) {
    Folder folder;
    SimulatorProgram program(folder.Path());
    ASSERT_TRUE(program.Ready());
    SocketBoard board(program.BoardPath(), kGenerous);
    Seen contacts;
    board.SetContactCallback(contacts.Callback());
    ASSERT_EQ(board.StartContacts(0x000F000F), 0);
    ASSERT_TRUE(WaitFor([&] { return board.IsListening(); }, kGenerous));

    const struct {
        const char* command;
        std::uint32_t record;
    } switches[] = {{"contact 2 on", 0x00000002u}, {"contact 2 off", 0x00020000u}, {"contact 4 on", 0x00000008u}};
    for (const auto& s : switches) {
        const int before = contacts.calls;
        ASSERT_EQ(program.Control(s.command), "OK\n");
        ASSERT_TRUE(WaitFor([&] { return contacts.calls > before; }, kGenerous)) << s.command;
        EXPECT_GT(contacts.last.load(), 0);
        ASSERT_EQ(board.ContactRecordCount(), 1) << s.command;
        EXPECT_EQ(board.NextContactRecord(), s.record) << s.command;
        EXPECT_EQ(board.ContactRecordCount(), 0);
    }

    // Stop frames stored through the client, read back by a person.
    const std::uint8_t stop[] = {0x01, 0x06, 0x00, 0x10, 0x00, 0x00, 0x89, 0xCF};
    ASSERT_EQ(board.ResetPortStopCommands(Library::kContact, 3), 0);
    for (int slot = 1; slot <= 5; ++slot) {
        ASSERT_EQ(board.SetUnicast(Library::kContact, 3, slot, sizeof stop, stop), 0);
    }
    ASSERT_EQ(board.SetTrigger(Library::kContact, 8), 0);
    ASSERT_EQ(board.SetUnicast(Library::kAnalog, 1, 1, sizeof stop, stop), 0);
    ASSERT_EQ(board.SetTrigger(Library::kAnalog, 1500), 0);
    std::string dump = program.Control("dump");
    for (const char* line : {"ctif trigger 8\n", "ctif port 3 slot 1: 01 06 00 10 00 00 89 cf\n",
                             "ctif port 3 slot 5: 01 06 00 10 00 00 89 cf\n", "angif trigger 1500\n",
                             "angif port 1 slot 1: 01 06 00 10 00 00 89 cf\n", "angif port 1 slot 2:\n"}) {
        EXPECT_NE(dump.find(line), std::string::npos) << line << " in\n" << dump;
    }
    ASSERT_EQ(board.ResetAllStopCommands(Library::kContact), 0);
    dump = program.Control("dump");
    EXPECT_EQ(dump.find("ctif port 3"), std::string::npos) << dump;

    // The analog input: read, and its fall below the trigger announced.
    Seen analog;
    board.SetAnalogCallback(analog.Callback());
    ASSERT_EQ(board.StartAnalog(), 0);
    ASSERT_EQ(program.Control("analog 2000"), "OK\n");
    std::int32_t value = 0;
    ASSERT_EQ(board.ReadAnalogValue(&value), 0);
    EXPECT_EQ(value, 2000);
    ASSERT_EQ(program.Control("analog 1200"), "OK\n");
    ASSERT_TRUE(WaitFor([&] { return analog.calls > 0; }, kGenerous));
    EXPECT_EQ(analog.last.load(), 1200);

    // A failure of the board's library comes back as its code.
    ASSERT_EQ(program.Control("fail start 1 -9"), "OK\n");
    EXPECT_EQ(board.StartContacts(0x000F000F), -9);
    board.RemoveContactCallback();
    board.RemoveAnalogCallback();
}

TEST(SocketBoardProgramTest, AStalledOrDeadSimulatorFailsCallsWithinTheirDeadline) {
    Folder folder;
    SimulatorProgram program(folder.Path());
    ASSERT_TRUE(program.Ready());
    SocketBoard board(program.BoardPath(), kCallDeadline);
    Seen contacts;
    board.SetContactCallback(contacts.Callback());
    ASSERT_EQ(board.StartContacts(0x000F000F), 0);
    ASSERT_TRUE(WaitFor([&] { return board.IsListening(); }, kGenerous));

    const auto timed = [](auto call) {
        const auto start = std::chrono::steady_clock::now();
        const int result = call();
        return std::make_pair(result, std::chrono::steady_clock::now() - start);
    };
    ASSERT_TRUE(program.Stall());
    const auto stalled = timed([&] { return board.ContactRecordCount(); });
    EXPECT_EQ(stalled.first, -ETIMEDOUT);
    EXPECT_LT(stalled.second, kCallDeadline * 5);
    std::int32_t value = 77;
    EXPECT_EQ(board.ReadAnalogValue(&value), -ETIMEDOUT);
    EXPECT_EQ(value, 77);
    program.Signal(SIGCONT);
    // The next call connects anew.
    ASSERT_TRUE(WaitFor([&] { return board.ContactRecordCount() == 0; }, kGenerous));

    program.Signal(SIGKILL);
    program.Reap();
    ASSERT_TRUE(WaitFor([&] { return !board.IsListening(); }, kGenerous));
    const std::uint8_t frame[] = {1, 2, 3};
    const auto dead = timed([&] { return board.SetUnicast(Library::kContact, 1, 1, sizeof frame, frame); });
    EXPECT_LT(dead.first, 0);
    EXPECT_LT(dead.second, kCallDeadline * 5);
    EXPECT_LT(board.StartContacts(0x000F000F), 0);
    EXPECT_EQ(board.NextContactRecord(), 0u);
    board.StopContacts();
    board.RemoveContactCallback();
}

class SocketBoardInProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.Path().empty());
        server_ = std::make_unique<orvf_board_sim::BoardSocketServer>(simulated_, folder_.Path() + "/board");
    }
    void TearDown() override { server_.reset(); }

    Folder folder_;
    orvf_board_sim::SimulatedBoard simulated_;
    std::unique_ptr<orvf_board_sim::BoardSocketServer> server_;
};

// Once RemoveContactCallback has returned the callback is not running and
// is not called again, while the contacts keep switching.
TEST_F(SocketBoardInProcessTest, RemovingTheCallbackWhileAnnouncementsFlow) {
    SocketBoard board(server_->Path(), kGenerous);
    SocketBoard witness(server_->Path(), kGenerous);
    std::atomic<bool> removed{false};
    std::atomic<bool> inside{false};
    std::atomic<int> calls{0};
    std::atomic<int> late{0};
    board.SetContactCallback([&](int value) {
        inside = true;
        if (removed) ++late;
        ++calls;
        std::this_thread::sleep_for(1ms);
        inside = false;
        return value;
    });
    Seen seen_by_witness;
    witness.SetContactCallback(seen_by_witness.Callback());
    ASSERT_EQ(board.StartContacts(0x000F000F), 0);
    ASSERT_TRUE(WaitFor([&] { return board.IsListening() && witness.IsListening(); }, kGenerous));

    std::atomic<bool> stop{false};
    std::thread switcher([&] {
        for (bool on = true; !stop; on = !on) {
            simulated_.SetContact(1, on);
            std::this_thread::sleep_for(200us);
        }
    });
    ASSERT_TRUE(WaitFor([&] { return calls >= 20; }, kGenerous));
    board.RemoveContactCallback();
    removed = true;
    EXPECT_FALSE(inside.load());
    // Announcements go on reaching the other client.
    const int witnessed = seen_by_witness.calls;
    EXPECT_TRUE(WaitFor([&] { return seen_by_witness.calls >= witnessed + 20; }, kGenerous));
    stop = true;
    switcher.join();
    EXPECT_EQ(late.load(), 0);
    witness.RemoveContactCallback();
}

// The wire as documented, byte for byte: a set-trigger request and its
// reply, from a client that is not the daemon's.
TEST_F(SocketBoardInProcessTest, TheWireIsTheDocumentedOne) {
    LocalSocket raw;
    ASSERT_TRUE(raw.Create());
    ASSERT_TRUE(raw.Connect(server_->Path(), LocalSocket::Clock::now() + kGenerous));
    const std::uint8_t request[] = {0x42, 0x4F, 10, 1, 0xD2, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(raw.WriteAll(request, sizeof request, LocalSocket::Clock::now() + kGenerous));
    std::uint8_t reply[16] = {};
    ASSERT_TRUE(raw.ReadFull(reply, sizeof reply, LocalSocket::Clock::now() + kGenerous));
    const std::uint8_t expected[] = {0x42, 0x4F, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(reply, reply + 16), std::vector<std::uint8_t>(expected, expected + 16));
    EXPECT_EQ(simulated_.Trigger(Library::kAnalog), 1234);
    // A message that breaks the rules ends the connection.
    const std::uint8_t broken[] = {0x00, 0x00, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(raw.WriteAll(broken, sizeof broken, LocalSocket::Clock::now() + kGenerous));
    std::size_t received = 1;
    raw.ReadFull(reply, sizeof reply, LocalSocket::Clock::now() + kGenerous, &received);
    EXPECT_EQ(received, 0u);
}

}  // namespace
}  // namespace orvf
