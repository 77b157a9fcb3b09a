// The records exchanged with the output-control daemon, against the
// simulated daemon (which writes and reads them with code of its own): every
// request and reply type byte by byte, texts cut with their NUL, bytes that
// did not arrive, the daemon's faults, and the logger's own socket.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "PvocdSimulator.h"
#include "control/OControlSocketWork.h"
#include "control/OutputControlAccessRequest.h"
#include "control/OutputControlManager.h"
#include "control/OutputControlMessage.h"
#include "control/OutputControlSendCommandRequest.h"
#include "control/OutputControlSendFlushLogCommandRequest.h"
#include "foundation/ByteDataHolder.h"
#include "control/OutputControlServer.h"
#include "control/OutputControlTestSupport.h"
#include "support/LogCapture.h"
#include "support/WaitFor.h"

#include <Poco/Thread.h>

namespace orvf {
namespace {

using namespace oc_test;
using Sim = pvocd_sim::PvocdSimulator;
using Bytes = std::vector<std::uint8_t>;

// Drives the logger's side of the daemon protocol and checks it at byte level. In most tests a
// Manager() call sends one record to the simulator, Received() fetches the raw bytes, and the
// decoded reply is compared with what the simulator was told to answer. Each record opens with two
// 32-bit integers, its total size at offset 0 and its type at offset 4. The last tests turn the
// direction round: OutputControlServer listens, on a thread of its own where it has to accept
// clients, and must be listening before the simulator announces.
class OutputControlMessageTest : public OutputControlTest {
protected:
    void SetUp() override {
        OutputControlTest::SetUp();
        MakeScheduleFiles("PLANT-FIXED-7");
        simulator_ = StartSimulator();
    }
    // The one request the simulator received since the last call.
    Bytes Received() {
        const auto requests = simulator_->Requests();
        // Clearing on each call keeps an earlier exchange out of the next check, so callers must
        // fetch after every request they want to inspect.
        simulator_->ClearRequests();
        EXPECT_EQ(requests.size(), 1u);
        // EXPECT does not leave the function, so an empty list still gets here and back() must not
        // be called on it.
        return requests.empty() ? Bytes() : requests.back().bytes;
    }
};

TEST_F(OutputControlMessageTest, HeaderRequestsAndResultReplies) {
    // A failure reported by the daemon still arrives as a full reply record; a null pointer is
    // kept for exchanges that gave no usable reply.
    simulator_->SetResult(3, -7, "schedule busy");
    struct Case {
        int type;
        std::function<std::shared_ptr<OutputControlResultRecord>()> call;
    };
    const std::vector<Case> cases = {
        {2, [] { return Manager()->UpdateOutputControlSchedule(); }},
        {5, [] { return Manager()->ChangeSettingNotify(); }},
        {8, [] { return Manager()->FlushLog(); }},
        {3, [] { return Manager()->CheckPlantId("OC-1", "https://s.example"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const auto reply = c.call();
        const Bytes sent = Received();
        EXPECT_EQ(Sim::GetInt32(sent, 0), static_cast<int>(sent.size()));
        EXPECT_EQ(Sim::GetInt32(sent, 4), c.type);
        // Type 3 carries the plant ID and URL after the header; the other three are the bare
        // 8-byte header.
        if (c.type != 3) {
            EXPECT_EQ(sent.size(), 8u);
        }
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->size, 144);
        EXPECT_EQ(reply->type, c.type);
        EXPECT_EQ(reply->result, 3);
        EXPECT_EQ(reply->code, -7);
        EXPECT_EQ(reply->message, "schedule busy");
    }
    // The flush as the pages ask for it: the daemon's failure in its words.
    std::string error;
    EXPECT_FALSE(OutputControlSendFlushLogCommandRequest::GetInstance()->Execute(error));
    EXPECT_EQ(error, "pvocd error. result:3:-7:schedule busy");
    simulator_->SetResult(0, 0, "OK");
    // A preset text shows that success leaves the caller's string untouched.
    error = "kept";
    EXPECT_TRUE(OutputControlSendFlushLogCommandRequest::GetInstance()->Execute(error));
    EXPECT_EQ(error, "kept");
}

TEST_F(OutputControlMessageTest, TextsAreCutWithTheirNul) {
    // The ID has 30 characters for a field of 27 bytes, so the 26 letters fit before the NUL and
    // the four digits are lost.
    const std::string id30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    const std::string url255(255, 'u');
    ASSERT_NE(Manager()->CheckPlantId(id30, url255), nullptr);
    Bytes sent = Received();
    // 8 bytes of header, 27 of ID and 256 of URL make 291; the ID fills offsets 8 to 34 and the
    // URL 35 to 290. There is no padding between the fields.
    ASSERT_EQ(sent.size(), 291u);
    EXPECT_EQ(Sim::GetInt32(sent, 0), 291);
    EXPECT_EQ(Sim::GetText(sent, 8, 27), id30.substr(0, 26));
    EXPECT_EQ(sent[34], 0);
    EXPECT_EQ(Sim::GetText(sent, 35, 256), url255);
    // A URL of 255 characters is the longest that fits whole: its last character sits at 289 and
    // the NUL at 290.
    EXPECT_EQ(sent[289], 'u');
    EXPECT_EQ(sent[290], 0);

    // A longer URL loses its end; the field still ends with a NUL.
    ASSERT_NE(Manager()->CheckPlantId("OC", std::string(300, 'v')), nullptr);
    sent = Received();
    EXPECT_EQ(Sim::GetText(sent, 35, 256), std::string(255, 'v'));
    EXPECT_EQ(sent[290], 0);

    for (const bool overwrite : {true, false}) {
        // One character too many for the 256-byte field, so 255 remain. The field ends at offset
        // 263 and the overwrite flag follows as a single byte at 264, which gives 265 in all.
        const auto reply = Manager()->UpdateFixedSchedule(std::string(256, 'p'), overwrite);
        sent = Received();
        ASSERT_EQ(sent.size(), 265u);
        EXPECT_EQ(Sim::GetInt32(sent, 4), 4);
        EXPECT_EQ(Sim::GetText(sent, 8, 256), std::string(255, 'p'));
        EXPECT_EQ(sent[263], 0);
        EXPECT_EQ(sent[264], overwrite ? 1 : 0);
        ASSERT_NE(reply, nullptr);
        // This reply is 27 bytes longer than the plain result reply of 144, the width a plant ID
        // has in the request.
        EXPECT_EQ(reply->size, 171);
        EXPECT_EQ(reply->plant_id, "PLANT-FIXED-7");
        EXPECT_EQ(reply->result, 0);
        EXPECT_EQ(reply->message, "OK");
    }

    // Empty texts are not sent at all.
    EXPECT_EQ(Manager()->CheckPlantId("", "https://s.example"), nullptr);
    EXPECT_EQ(Manager()->CheckPlantId("OC-1", ""), nullptr);
    EXPECT_EQ(Manager()->UpdateFixedSchedule("", true), nullptr);
    // Received() emptied the list after the last real exchange, so a count of 0 covers just these
    // three calls.
    EXPECT_EQ(simulator_->RequestCount(), 0u);
}

TEST_F(OutputControlMessageTest, TargetPowersFromTheSchedule) {
    AddScheduleEntry("2024-05-01 09:30:00", 40);
    AddScheduleEntry("2024-05-01 10:30:00", 70);
    // The capacity travels as a double right after the header, hence 16 bytes. The simulator
    // answers with the scheduled rate applied to it: 40 % of 200.25 is 80.1, and further down 70 %
    // of 200 is 140.
    const auto current = Manager()->RequestCurrentTargetPower(200.25);
    Bytes sent = Received();
    ASSERT_EQ(sent.size(), 16u);
    EXPECT_EQ(Sim::GetInt32(sent, 0), 16);
    EXPECT_EQ(Sim::GetInt32(sent, 4), 6);
    EXPECT_EQ(Sim::GetDouble(sent, 8), 200.25);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->size, 167);
    EXPECT_EQ(current->type, 6);
    EXPECT_DOUBLE_EQ(current->power, 80.1);
    EXPECT_EQ(current->time, "20240501093000");
    EXPECT_EQ(current->status, 0);

    const auto next = Manager()->RequestNextTargetPower(200.0);
    sent = Received();
    EXPECT_EQ(Sim::GetInt32(sent, 4), 7);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->type, 7);
    EXPECT_DOUBLE_EQ(next->power, 140.0);
    EXPECT_EQ(next->time, "20240501103000");

    // The override shows that the status and its detail text are taken from the reply and not
    // worked out by the logger.
    simulator_->SetStatusOverride(10);
    const auto clock = Manager()->RequestCurrentTargetPower(200.0);
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->status, 10);
    EXPECT_EQ(clock->detail, "status 10");
}

// Every fault of the daemon ends the exchange, within its deadline, with a
// reply or with none, and never with a record read as another.
TEST_F(OutputControlMessageTest, FaultsOfTheDaemon) {
    AddScheduleEntry("2024-05-01 09:30:00", 40);
    struct Case {
        const char* name;
        Sim::Fault fault;
        bool reply;
        const char* line;
    };
    // An oversized or split reply still yields the record. A reply on a connection that stays open
    // counts as none and logs the same -4 as silence, so a reply alone does not complete the
    // exchange.
    const std::vector<Case> cases = {
        {"close without reply", Sim::Fault::kCloseWithoutReply, false, "[D] OCSndCmdRq Response type[0] is Unknown"},
        {"another type", Sim::Fault::kWrongType, false, "[W] OCSndCmdRq Response type[2] is not the type asked[6]"},
        {"oversized", Sim::Fault::kOversized, true, ""},
        {"split", Sim::Fault::kSplit, true, ""},
        {"reply, held open", Sim::Fault::kHoldOpen, false, "[D] OCSndCmdRq communication error : -4"},
        {"silent, held open", Sim::Fault::kNoAnswerHold, false, "[D] OCSndCmdRq communication error : -4"},
    };
    LogCapture faults;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        simulator_->SetFault(c.fault);
        const auto reply = Manager()->RequestCurrentTargetPower(100.0);
        // Ends any hold on the connection before the next case begins.
        simulator_->Release();
        EXPECT_EQ(reply != nullptr, c.reply);
        if (reply) {
            EXPECT_EQ(reply->type, 6);
            // 40 % of the capacity 100 asked for; a record read at wrong offsets would not give
            // this value together with the time below.
            EXPECT_DOUBLE_EQ(reply->power, 40.0);
            EXPECT_EQ(reply->time, "20240501093000");
        }
    }
    const std::string log = faults.Finish();
    for (const Case& c : cases) {
        if (*c.line == '\0') continue;
        std::size_t expected = 0;
        // One capture spans all the cases, so a line shared by several is expected once for each.
        // The -4 line belongs to two cases and must appear twice.
        for (const Case& other : cases) expected += std::string(other.line) == c.line ? 1 : 0;
        EXPECT_EQ(LogCapture::Count(log, c.line), expected) << c.name << "\n" << log;
    }
    simulator_->SetFault(Sim::Fault::kWrongType);
    // A result request refuses a reply of another type just as the target power request does.
    EXPECT_EQ(Manager()->FlushLog(), nullptr);

    // No daemon at all.
    simulator_->Stop();
    LogCapture capture;
    EXPECT_EQ(Manager()->FlushLog(), nullptr);
    EXPECT_GE(LogCapture::Count(capture.Finish(), "[D] OCSndCmdRq communication error : -2"), 1u);
    std::string error;
    EXPECT_FALSE(OutputControlSendFlushLogCommandRequest::GetInstance()->Execute(error));
    // With no reply there are no words of the daemon to pass on, so the error text is the logger's
    // own, unlike the "pvocd error" text built from a failed result.
    EXPECT_EQ(error, "pvocd null response.");
}

TEST_F(OutputControlMessageTest, ADaemonOfAnotherUserIsRefused) {
    // The simulator runs under the test's own user, so a policy that admits only the next user ID
    // excludes it.
    const ComSocketPeerPolicy nobody({::geteuid() + 1});
    OutputControlAccessRequest::SetPeerPolicyForTest(&nobody);
    LogCapture capture;
    EXPECT_EQ(Manager()->FlushLog(), nullptr);
    // The policy is a local object handed over by address, so it has to be withdrawn before the
    // test ends; the last call also needs the normal policy back.
    OutputControlAccessRequest::SetPeerPolicyForTest(nullptr);
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[W] OCSndCmdRq pvocd peer refused. uid:[" + std::to_string(::geteuid())), 1u)
        << log;
    // The refusal comes before the request is delivered: the simulator has counted nothing.
    EXPECT_EQ(simulator_->RequestCount(), 0u);
    EXPECT_NE(Manager()->FlushLog(), nullptr);
}

// A request dropped before it ran (its channel stopped) still releases its
// waiter.
TEST_F(OutputControlMessageTest, ADroppedRequestReleasesItsWaiter) {
    // The waiter holds the future while a separate access request does the exchange. Releasing
    // that request without running it must complete the future with null, otherwise the caller
    // would wait for good.
    OutputControlSendCommandRequest waiter(OutputControlMessage::kTypeFlushLog);
    auto future = waiter.GetFuture();
    OutputControlAccessRequest* request = waiter.CreateAccessRequest();
    request->release();
    // A wait of 0 ms only looks at the state, so the value must have been set by release() itself.
    ASSERT_EQ(future.wait_for(0ms), std::future_status::ready);
    EXPECT_EQ(future.get(), nullptr);
}

// The logger's own socket: announcements of the daemon and what is not one.
TEST_F(OutputControlMessageTest, TheLoggersSocket) {
    OControlSocketWork::SetTimeoutsForTest(2000ms, 20000ms);
    auto server = std::make_unique<OutputControlServer>();
    Poco::Thread thread;
    thread.start(*server);
    ASSERT_TRUE(WaitFor([&] { return server->IsListening(); }, 10000ms));
    struct stat info {};
    ASSERT_EQ(::stat(LoggerSocket().c_str(), &info), 0);
    // Owner and group may read and write, which connecting to the socket requires; other users get
    // no access.
    EXPECT_EQ(info.st_mode & 0777, 0660u);

    // The declared size and the number of bytes sent are set separately, so a record can
    // contradict itself. With header(8, 1, 40) the size field says 8 while 48 bytes go out.
    const auto header = [](std::int32_t size, std::int32_t type, std::size_t payload) {
        Bytes bytes(8 + payload, 0x33);
        OutputControlMessage::WriteInt32(bytes, 0, size);
        OutputControlMessage::WriteInt32(bytes, 4, type);
        return bytes;
    };
    struct Case {
        const char* name;
        Bytes request;
        std::int32_t result;  // -1: no reply
    };
    // No update information yet, then no unsent entries.
    const std::vector<Case> cases = {
        {"size 0", header(0, 1, 0), 8},
        {"with payload", header(8, 1, 40), 8},
        {"another type", header(8, 5, 0), -1},
        {"nothing at all", Bytes(), -1},
    };
    // Without this row a valid announcement is answered with 8. The first two cases get that
    // answer despite their odd sizes, so it is the type that decides whether a record is an
    // announcement.
    SqliteShell(InfoFile(), "DELETE FROM output_control_schedule_update_info;");
    LogCapture capture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taking the flag also clears it, so what is read after the exchange comes from this case
        // alone.
        Manager()->TakeScheduleUpdated();
        const Bytes reply = simulator_->AnnounceRaw(c.request, 10000ms);
        if (c.result < 0) {
            EXPECT_TRUE(reply.empty());
            EXPECT_FALSE(Manager()->TakeScheduleUpdated());
            continue;
        }
        // The reply is three 32-bit integers: size, type and result.
        ASSERT_EQ(reply.size(), 12u);
        EXPECT_EQ(Sim::GetInt32(reply, 0), 12);
        EXPECT_EQ(Sim::GetInt32(reply, 4), 1);
        EXPECT_EQ(Sim::GetInt32(reply, 8), c.result);
        EXPECT_TRUE(Manager()->TakeScheduleUpdated());
    }
    const std::string log = capture.Finish();
    // One warning for each of the two cases accepted as announcements; the rejected ones never get
    // as far as the lookup.
    EXPECT_EQ(LogCapture::Count(log, "[W] OCSvr OCtlSUdInf not exist."), 2u) << log;
    // The update information is back but no entry was added, so the answer changes from 8 to 4.
    MakeScheduleFiles();
    EXPECT_EQ(simulator_->Announce(10000ms), 4);

    server->Close();
    thread.join();
    // Checked after the join, when the server's run has ended and must have removed its socket
    // file.
    EXPECT_FALSE(FileUtil::Exists(LoggerSocket()));
}

// The accept loop sleeps until a client or Close: Close ends it even when no
// connection could reach the socket any more.
TEST_F(OutputControlMessageTest, CloseEndsTheAcceptWaitWithoutAConnection) {
    auto server = std::make_unique<OutputControlServer>();
    Poco::Thread thread;
    thread.start(*server);
    ASSERT_TRUE(WaitFor([&] { return server->IsListening(); }, 10000ms));
    // With the path gone, a Close that relied on connecting to its own socket to wake the loop
    // would fail here.
    ASSERT_EQ(::unlink(LoggerSocket().c_str()), 0);
    const auto started = std::chrono::steady_clock::now();
    server->Close();
    // The bounded join turns a loop that does not wake into a failed test instead of a hang.
    ASSERT_TRUE(thread.tryJoin(30000));
    // Far below the seconds a periodic look at the stop would take.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4000ms);
    EXPECT_FALSE(server->IsListening());
}

// Only a socket is ever removed at the path.
TEST_F(OutputControlMessageTest, AFileAtTheSocketPathIsLeftAlone) {
    FileUtil::CreateDirectory(FileUtil::GetParentPath(LoggerSocket()), true);
    root_->WriteFile(LoggerSocket(), "not a socket");
    OutputControlServer server;
    LogCapture capture;
    // Called on the test's own thread, so the test gets past this line only if run() gives up when
    // it cannot listen.
    server.run();  // returns: nothing to listen on
    EXPECT_EQ(LogCapture::Count(capture.Finish(), "[E] OCSvr listen fail."), 1u);
    EXPECT_EQ(root_->ReadFile(LoggerSocket()), "not a socket");
}

}  // namespace
}  // namespace orvf
