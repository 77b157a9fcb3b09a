// The contact watch against the simulated board: change records into the
// contact-status table and the contact results, the OVGR/UPR/RPR relays into
// the relay history and its upload to the test cloud, the UPR relay into the
// self-consumption control and the backward-flow state, a board that starts
// late, and the ways watching ends.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SimulatedBoard.h"
#include "core/ContactWatchCoreOutlets.h"
#include "database/ContactInputStatusDatabase.h"
#include "database/ORHistoryDatabase.h"
#include "message/InputContactResult.h"
#include "rs485/ContactWatchOutlets.h"
#include "rs485/DiDoController.h"
#include "settings/LoggerSettingXmlManager.h"
#include "support/LogCapture.h"
#include "support/TestCloudServer.h"
#include "support/TestRoot.h"
#include "support/WaitFor.h"
#include "upload/ORHistorySendManager.h"
#include "upload/SummaryFlowTestSupport.h"

namespace orvf {
namespace {

using namespace std::chrono_literals;
using orvf_board_sim::SimulatedBoard;
using summary_flow::At;
using summary_flow::SetClock;

constexpr auto kLong = 60000ms;
const char kRelayCommand[] = "UpdateOvgrUprRprHistory";

// Contacts 1 to 3 and 16 configured and watched; contact 5 configured but
// not watched (effective 1).
std::string PlantWithContacts(const std::string& url) {
    std::string contacts = "<contactList>";
    for (const auto& entry : std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {3, 0}, {5, 1}, {16, 0}}) {
        contacts += "<inputContact no=\"" + std::to_string(entry.first) +
                    "\"><groupName>G</groupName>"
                    "<contactType>1</contactType><contactName>C" +
                    std::to_string(entry.first) + "</contactName><effective>" + std::to_string(entry.second) +
                    "</effective><priority>1</priority></inputContact>";
    }
    contacts += "</contactList>";
    std::string text = summary_flow::PlantText(url);
    text.insert(text.find("<channelList"), contacts);
    return text;
}

// Records what the watch hands up; the relay upload goes to the real
// uploader when asked to.
class RecordingOutlets : public ContactWatchOutlets {
public:
    explicit RecordingOutlets(bool upload = false) : upload_(upload) {}

    void NotifyContactChanges(std::shared_ptr<ContactList> list) override {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& result : *list) {
            changes_.push_back(std::to_string(result->GetContactNumber()) + (result->IsOn() ? " on " : " off ") +
                               result->GetErrorCode());
        }
    }
    void SendRelayHistory() override {
        Add("upload");
        if (upload_) core_.SendRelayHistory();
    }
    void SetUprContactState(bool on) override { Add(on ? "upr on" : "upr off"); }
    void SetOutputZeroRate() override { Add("zero rate"); }
    void DetectBackwardFlow(std::int32_t state) override { Add("backward " + std::to_string(state)); }

    std::vector<std::string> Changes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return changes_;
    }
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    void Add(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }

    const bool upload_;
    ContactWatchCoreOutlets core_;
    mutable std::mutex mutex_;
    std::vector<std::string> changes_;
    std::vector<std::string> calls_;
};

ORHistoryDatabase::RowList RelayRows() {
    ORHistoryDatabase::RowList rows;
    ORHistoryDatabase::GetInstance()->SelectOvgrRprHistory(rows);
    return rows;
}

class DiDoControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::make_unique<TestRoot>();
        SetClock("2024-05-02 10:00:00");
        LoggerSettingXmlManager::GetInstance()->SetValue("CloudAccessTimeout", "5");
        // A server started again keeps what it received and was told before.
        cloud_.ClearRequests();
        cloud_.ClearReplies();
        cloud_.Start();
        ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(
            XmlNode::ParseString(PlantWithContacts(cloud_.Url()))));
        board_ = std::make_shared<SimulatedBoard>();
    }
    void TearDown() override {
        dido_.reset();
        TestRoot::ResetSingletons();
        cloud_.Stop();
        Clock::Reset();
        board_.reset();
        root_.reset();
    }

    void Make(bool upload = false) {
        outlets_ = std::make_shared<RecordingOutlets>(upload);
        dido_ = std::make_unique<DiDoController>(board_, outlets_);
    }
    // Switches the contacts and consumes them as the timer would: the
    // board's callback raises the flag after the records are queued.
    void Switch(const std::vector<std::pair<int, bool>>& edges) {
        for (const auto& edge : edges) board_->SetContact(edge.first, edge.second);
        ASSERT_TRUE(WaitFor(
            [&] {
                EXPECT_TRUE(dido_->CheckCurrentDIStatus());
                return board_->ContactRecordCount() == 0;
            },
            kLong));
    }
    std::vector<TestCloudServer::Received> RelayRequests() const {
        std::vector<TestCloudServer::Received> found;
        for (const auto& request : cloud_.Requests()) {
            if (request.command == kRelayCommand) found.push_back(request);
        }
        return found;
    }

    std::unique_ptr<TestRoot> root_;
    TestCloudServer cloud_;
    std::shared_ptr<SimulatedBoard> board_;
    std::shared_ptr<RecordingOutlets> outlets_;
    std::unique_ptr<DiDoController> dido_;
};

// The OVGR contact (2 by default) trips and recovers: one open row and an
// upload without a recovery date, then the recovery and its upload; both
// reach the cloud exactly once, also when the recovery comes while the
// trip's upload waits for its answer.
TEST_F(DiDoControllerTest, ARelayTripAndItsRecoveryReachTheCloudOnceEach) {
    for (const bool recovery_during_upload : {false, true}) {
        SCOPED_TRACE(recovery_during_upload ? "recovery during the trip's upload" : "recovery after it");
        TearDown();
        SetUp();
        Make(true);
        dido_->StartTimer();
        if (recovery_during_upload) cloud_.SetReply(kRelayCommand, TestCloudServer::StatusReply("SUCCESS", 0ms, true));

        board_->SetContact(2, true);
        ASSERT_TRUE(WaitFor([&] { return RelayRequests().size() == 1; }, kLong));
        auto rows = RelayRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]->error_type, ORHistoryDatabase::kTypeOvgr);
        EXPECT_EQ(rows[0]->error_date, "2024-05-02 10:00:00");
        EXPECT_EQ(rows[0]->recover_date, "");
        EXPECT_NE(RelayRequests()[0].body.find(R"(<p date="20240502100000" recover_date="">1</p>)"), std::string::npos)
            << RelayRequests()[0].body;

        if (!recovery_during_upload) {
            ASSERT_TRUE(WaitFor([] { return !ORHistorySendManager::GetInstance()->IsSending(); }, kLong));
        }
        SetClock("2024-05-02 10:07:00");
        board_->SetContact(2, false);
        ASSERT_TRUE(WaitFor([] { return RelayRows().size() == 1 && !RelayRows()[0]->recover_date.empty(); }, kLong));
        if (recovery_during_upload) {
            cloud_.SetReply(kRelayCommand, TestCloudServer::StatusReply("SUCCESS"));
            cloud_.ReleaseHeld();
        }
        ASSERT_TRUE(WaitFor([&] { return RelayRequests().size() >= 2; }, kLong));
        ASSERT_TRUE(
            WaitFor([] { return !ORHistorySendManager::GetInstance()->IsSending() && RelayRows()[0]->sent; }, kLong));
        const auto sent = RelayRequests();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_NE(sent[1].body.find(R"(<p date="20240502100000" recover_date="20240502100700">1</p>)"),
                  std::string::npos)
            << sent[1].body;
        rows = RelayRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]->recover_date, "2024-05-02 10:07:00");
        EXPECT_TRUE(rows[0]->sent);
    }
}

// Every edge of a configured contact reaches the contact-status table, the
// contact results only the final word of a batch; within a record the off
// half wins, across records the later one.
TEST_F(DiDoControllerTest, ABatchWritesEveryEdgeAndReportsTheFinalWord) {
    Make();
    Switch({{2, true}, {2, false}, {1, true}});
    EXPECT_EQ(outlets_->Changes(), std::vector<std::string>{"1 on "});
    EXPECT_EQ(outlets_->Calls(), std::vector<std::string>{});

    std::map<std::string, std::string> rows;
    for (const auto& row : ContactInputStatusDatabase::GetInstance()->GetStatusDataList()) {
        if (!row->date.empty()) rows[row->no] = row->di_available;
    }
    EXPECT_EQ(rows, (std::map<std::string, std::string>{{"1", "1"}, {"2", "0"}}));

    // The relay contact as a watched contact: a result with its error code
    // and a relay change.
    Switch({{3, true}});
    EXPECT_EQ(outlets_->Changes(), (std::vector<std::string>{"1 on ", "3 on 2"}));
    EXPECT_EQ(outlets_->Calls(), std::vector<std::string>{"upload"});
    const auto history = RelayRows();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]->error_type, ORHistoryDatabase::kTypeRpr);
}

// The UPR relay (contact 4): on sets the self-consumption state and zero
// output and leaves the backward-flow state; off passes state 3 on.
TEST_F(DiDoControllerTest, TheUprRelayDrivesSelfConsumptionAndTheBackwardFlow) {
    Make();
    Switch({{4, true}});
    EXPECT_EQ(outlets_->Calls(), (std::vector<std::string>{"upload", "upr on", "zero rate"}));
    EXPECT_EQ(dido_->GetBackwardFlowState(), 0);

    SetClock("2024-05-02 10:01:00");
    Switch({{4, false}});
    EXPECT_EQ(outlets_->Calls(), (std::vector<std::string>{"upload", "upr on", "zero rate", "upload", "upr off",
                                                           "zero rate", "backward 3"}));
    EXPECT_EQ(dido_->GetBackwardFlowState(), 3);
    const auto rows = RelayRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->error_type, ORHistoryDatabase::kTypeUpr);
    EXPECT_EQ(rows[0]->recover_date, "2024-05-02 10:01:00");
}

// A board that refuses its first starts is asked again at every tick and
// watched from its first start on.
TEST_F(DiDoControllerTest, ABoardThatStartsLateIsWatched) {
    LogCapture capture;
    board_->FailNext(SimulatedBoard::Call::kStart, 3);
    Make();
    EXPECT_NE(dido_->GetStartResult(), 0);
    EXPECT_FALSE(dido_->IsWatching());
    dido_->StartTimer();
    ASSERT_TRUE(WaitFor([&] { return dido_->IsWatching(); }, kLong));
    EXPECT_EQ(board_->StartCalls(), 4);

    board_->SetContact(2, true);
    ASSERT_TRUE(WaitFor([] { return RelayRows().size() == 1; }, kLong));
    EXPECT_TRUE(dido_->IsTimerRunning());
    EXPECT_EQ(LogCapture::Count(capture.Finish(), "DiDoController ctif_start fail[-5]"), 1u);
}

// A running watch sleeps until the board announces a change: the change is
// seen long before the watch's quiet check would look.
TEST_F(DiDoControllerTest, AContactChangeWakesTheWatch) {
    Make();
    dido_->StartTimer();
    ASSERT_TRUE(dido_->IsWatching());
    const auto started = std::chrono::steady_clock::now();
    board_->SetContact(1, true);
    ASSERT_TRUE(WaitFor([&] { return outlets_->Changes() == std::vector<std::string>{"1 on "}; }, kLong));
    EXPECT_LT(std::chrono::steady_clock::now() - started, DiDoController::kQuietCheck / 6);
}

// A board that refuses to start is asked again after a wait that doubles
// up to five seconds.
TEST(DiDoControllerRetryTest, TheWaitBeforeTheNextStartDoublesUpToFiveSeconds) {
    const std::vector<std::pair<int, int>> cases = {{0, 100},     {100, 200},   {200, 400},   {1600, 3200},
                                                    {3200, 5000}, {5000, 5000}, {9000, 5000}};
    for (const auto& [waited, next] : cases) {
        EXPECT_EQ(DiDoController::NextRetry(std::chrono::milliseconds(waited)), std::chrono::milliseconds(next))
            << waited;
    }
}

// The event flag's value becomes the contact word last applied, while the
// board runs and the plant has contacts: with contact 1 the OVGR relay and
// one change record pending (flag 1), the change is then no change.
TEST_F(DiDoControllerTest, UpdateInputContactTakesTheFlagAsTheLastContactWord) {
    struct Case {
        const char* name;
        bool starts;
        bool contacts;
        std::vector<std::string> calls;
        std::size_t refused_lines;
    };
    const std::vector<Case> cases = {
        {"running", true, true, {}, 0},
        {"no contact list", true, false, {"upload"}, 0},
        {"not started", false, true, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        LoggerSettingXmlManager::GetInstance()->SetValue("OVGRInputContactNumber", "1");
        if (!c.contacts) {
            ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(
                XmlNode::ParseString(summary_flow::PlantText(cloud_.Url()))));
        }
        if (!c.starts) board_->FailNext(SimulatedBoard::Call::kStart, 1);
        Make();
        LogCapture capture;
        board_->SetContact(1, true);
        if (c.starts) {
            ASSERT_TRUE(WaitFor([&] { return board_->CallbacksDelivered() == 1; }, kLong));
        }
        dido_->UpdateInputContact();
        if (c.starts) Switch({});
        EXPECT_EQ(outlets_->Calls(), c.calls);
        EXPECT_EQ(LogCapture::Count(capture.Finish(), "UdInCt ctif_st not start."), c.refused_lines);
    }
}

// Watching ends at Stop and at a library signal: the callback is removed,
// the library stopped and the timer ends; a second Stop changes nothing.
TEST_F(DiDoControllerTest, WatchingEndsAtStopAndAtALibrarySignal) {
    for (const bool signal : {false, true}) {
        SCOPED_TRACE(signal ? "library signal" : "Stop");
        TearDown();
        SetUp();
        Make();
        dido_->StartTimer();
        ASSERT_TRUE(board_->IsStarted());
        if (signal) {
            dido_->OnLibrarySignal(15);
            ASSERT_TRUE(WaitFor([&] { return !dido_->IsTimerRunning(); }, kLong));
        } else {
            dido_->Stop();
            EXPECT_FALSE(dido_->IsTimerRunning());
        }
        EXPECT_FALSE(board_->IsStarted());
        EXPECT_FALSE(board_->HasCallback());
        EXPECT_FALSE(dido_->IsWatching());
        dido_->Stop();
        board_->SetContact(2, true);
        EXPECT_TRUE(RelayRows().empty());
    }
}

}  // namespace
}  // namespace orvf
