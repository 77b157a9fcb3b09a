// The simulated board through its control socket, as a person or the sample
// plant drives it: contacts switched into change records announced on the
// board's own thread, the analog value, the dump of the stored frames,
// injected failures, bad commands; and the program's --help.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BoardControlServer.h"
#include "SimulatedBoard.h"

namespace orvf_board_sim {
namespace {

using Library = orvf::BoardInterface::Library;

// A client of the control socket: one line out, the answer back (up to
// "OK", an "ERR" line or "END").
class Client {
public:
    // A failed connect is only recorded, so tests check Connected() or see Ask return a marker
    // text. The 30 second receive limit keeps a server that never answers from hanging the test
    // run.
    explicit Client(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds; the zeroed struct supplies the
        // terminator. A longer path would be cut and name another socket.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        timeval timeout{30, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { ::close(fd_); }

    bool Connected() const { return connected_; }

    // An OK or ERR answer comes back without its newline, a longer one whole, including "END\n".
    // The buffer is local to the call, so one command must be answered before the next is sent.
    std::string Ask(const std::string& line) {
        const std::string out = line + "\n";
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE would end the
        // test program.
        if (::send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return "<send>";
        std::string answer;
        for (;;) {
            const auto end = answer.find('\n');
            if (end != std::string::npos) {
                const std::string first = answer.substr(0, end);
                if (first == "OK" || first.rfind("ERR", 0) == 0) return first;
                // Tests the tail of everything gathered so far, so an "END" split over two reads
                // is still recognised.
                if (answer.size() >= 4 && answer.compare(answer.size() - 4, 4, "END\n") == 0) return answer;
            }
            char chunk[512];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            // Zero means the server closed, negative an error or the timeout. The marker makes
            // comparisons with "OK" fail while showing what had arrived.
            if (n <= 0) return answer + "<closed>";
            answer.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

class SimulatedBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the X's, so this must be a writable array.
        char folder[] = "/tmp/orvf_board_sim_XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
        server_ = std::make_unique<BoardControlServer>(board_, folder_ + "/control");
    }
    void TearDown() override {
        // The server goes first because rmdir removes only an empty folder, and its result is not
        // checked.
        server_.reset();
        ::rmdir(folder_.c_str());
    }

    std::string folder_;
    SimulatedBoard board_;
    std::unique_ptr<BoardControlServer> server_;
};

TEST_F(SimulatedBoardTest, ASwitchedContactIsQueuedAndAnnouncedWhileTheLibraryRuns) {
    // Atomic because the callback writes it on the board's thread while the test polls it.
    std::atomic<int> announced{0};
    board_.SetContactCallback([&](int value) {
        announced = value;
        return value;
    });
    Client client(server_->Path());
    ASSERT_TRUE(client.Connected());
    // Not started: the state changes, no record.
    EXPECT_EQ(client.Ask("contact 1 on"), "OK");
    EXPECT_EQ(board_.ContactRecordCount(), 0);

    // The low half of the mask selects switching on, the high half switching off. 0xF in each
    // covers contacts 1 to 4, so contact 9 (bit 8) falls outside.
    ASSERT_EQ(board_.StartContacts(0x000F000F), 0);
    EXPECT_EQ(client.Ask("contact 2 on"), "OK");
    EXPECT_EQ(client.Ask("contact 2 off"), "OK");
    // Outside the event mask: no record.
    EXPECT_EQ(client.Ask("contact 9 on"), "OK");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (announced == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NE(announced.load(), 0);
    ASSERT_EQ(board_.ContactRecordCount(), 2);
    // Records come out oldest first. Contact n sets bit n - 1 for on and bit n + 15 for off:
    // contact 2 gives 1 << 1, then 1 << 17.
    EXPECT_EQ(board_.NextContactRecord(), 0x00000002u);
    EXPECT_EQ(board_.NextContactRecord(), 0x00020000u);
    board_.RemoveContactCallback();
    EXPECT_FALSE(board_.HasCallback());
}

// The analog library announces a fall below its trigger level, while it
// runs, once per fall, with the new value.
TEST_F(SimulatedBoardTest, AFallBelowTheAnalogTriggerIsAnnouncedWhileTheAnalogLibraryRuns) {
    std::mutex mutex;
    std::vector<int> values;
    board_.SetAnalogCallback([&](int value) {
        std::lock_guard<std::mutex> lock(mutex);
        values.push_back(value);
        return value;
    });
    ASSERT_EQ(board_.SetTrigger(Library::kAnalog, 1000), 0);
    board_.SetAnalogValue(1500);
    board_.SetAnalogValue(900);  // not started: nothing
    ASSERT_EQ(board_.StartAnalog(), 0);
    // Also needed for the next step: from 900, already below 1000, going to 800 would not be a
    // fall.
    board_.SetAnalogValue(1500);  // a rise: nothing
    board_.SetAnalogValue(800);
    board_.SetAnalogValue(700);  // still below: nothing
    // Back above the trigger, so that 999, just under 1000, counts as a second fall.
    board_.SetAnalogValue(1200);
    board_.SetAnalogValue(999);
    std::int32_t value = 0;
    ASSERT_EQ(board_.ReadAnalogValue(&value), 0);
    EXPECT_EQ(value, 999);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Locks only for the length of the call, so the callback can append between two polls.
    const auto count = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return values.size();
    };
    while (count() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    board_.RemoveAnalogCallback();
    EXPECT_FALSE(board_.HasAnalogCallback());
    std::lock_guard<std::mutex> lock(mutex);
    // The exact list also proves that the steps marked "nothing" announced nothing.
    EXPECT_EQ(values, (std::vector<int>{800, 999}));
}

TEST_F(SimulatedBoardTest, TheDumpShowsStoredFramesTriggersAndState) {
    const std::uint8_t frame[] = {0x01, 0x06, 0xAB};
    for (int slot = 1; slot <= SimulatedBoard::kSlotCount; ++slot) {
        ASSERT_EQ(board_.SetUnicast(Library::kContact, 2, slot, 3, frame), 0);
    }
    ASSERT_EQ(board_.SetTrigger(Library::kContact, 8), 0);
    Client client(server_->Path());
    EXPECT_EQ(client.Ask("analog 512"), "OK");
    EXPECT_EQ(client.Ask("contact 16 on"), "OK");
    const std::string dump = client.Ask("dump");
    // Contact 16 is bit 15, hence 0x8000, and frame bytes print as two lowercase hex digits. Only
    // the contact library was given a trigger, so the analog one reads "none".
    for (const char* line : {"contacts 0x8000\n", "analog 512 started 0\n", "ctif trigger 8\n", "angif trigger none\n",
                             "ctif port 2 slot 1: 01 06 ab\n", "ctif port 2 slot 5: 01 06 ab\n"}) {
        EXPECT_NE(dump.find(line), std::string::npos) << line << " in\n" << dump;
    }
    EXPECT_EQ(board_.GetAnalogValue(), 512);
}

TEST_F(SimulatedBoardTest, InjectedFailuresAndBadCommands) {
    Client client(server_->Path());
    // Arguments are the number of calls to fail and the code they return: two calls give -9, the
    // third succeeds.
    EXPECT_EQ(client.Ask("fail start 2 -9"), "OK");
    EXPECT_EQ(board_.StartContacts(1), -9);
    EXPECT_EQ(board_.StartContacts(1), -9);
    EXPECT_EQ(board_.StartContacts(1), 0);
    // The optional last number lets that many calls through first: slots 1 and 2 succeed, slot 3
    // gets -3, slot 4 succeeds again.
    EXPECT_EQ(client.Ask("fail unicast 1 -3 2"), "OK");
    const std::uint8_t frame[] = {1};
    EXPECT_EQ(board_.SetUnicast(Library::kAnalog, 1, 1, 1, frame), 0);
    EXPECT_EQ(board_.SetUnicast(Library::kAnalog, 1, 2, 1, frame), 0);
    EXPECT_EQ(board_.SetUnicast(Library::kAnalog, 1, 3, 1, frame), -3);
    EXPECT_EQ(board_.SetUnicast(Library::kAnalog, 1, 4, 1, frame), 0);
    for (const char* bad :
         {"contact 17 on", "contact 2 maybe", "analog x", "fail nothing 1", "fail start 1 0", "launch"}) {
        // All go over one connection, so a refused command must leave it usable for the next.
        EXPECT_EQ(client.Ask(bad).rfind("ERR", 0), 0u) << bad;
    }
    EXPECT_NE(client.Ask("help").find("contact <1-16> on|off"), std::string::npos);
}

#ifdef ORVF_BOARD_SIM
TEST(SimulatedBoardProgram, HelpDocumentsTheControlSocket) {
    // ORVF_BOARD_SIM must be a string literal, as it is joined to " --help" at compile time.
    FILE* out = ::popen(ORVF_BOARD_SIM " --help", "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out)) text += buffer;
    // Output is read to its end before this; zero means the program exited normally with status 0.
    EXPECT_EQ(::pclose(out), 0);
    for (const char* part : {"--socket PATH", "contact <1-16> on|off", "dump", "fail <call>", "SIGTERM"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part;
    }
}
#endif

}  // namespace
}  // namespace orvf_board_sim
