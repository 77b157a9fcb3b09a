// The two history uploads against the test cloud: passes of 1000 (output
// control) and 100 (relays) rows, newest first, until no unsent row is left;
// the start gates; a start while one runs; a refused pass; a pass whose
// rows cannot be marked sent; rows whose time does not read; and a relay
// released while its open row was being sent.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "control/OutputControlManager.h"
#include "core/LoggerUploadServices.h"
#include "database/OCHistoryDatabase.h"
#include "database/ORHistoryDatabase.h"
#include "foundation/FileUtil.h"
#include "settings/LoggerSettingXmlManager.h"
#include "support/LogCapture.h"
#include "support/SqliteShell.h"
#include "support/TestCloudServer.h"
#include "support/TestRoot.h"
#include "support/WaitFor.h"
#include "upload/OCHistorySendManager.h"
#include "upload/ORHistorySendManager.h"
#include "upload/ServerSendManager.h"
#include "upload/SummaryFlowTestSupport.h"
#include "upload/NamespaceWellFormed.h"

namespace orvf {
namespace {

using namespace summary_flow;
using namespace std::chrono_literals;

// Every element output control needs.
const std::string kOutputControl =
    "<outputControlPlantId>OC-1</outputControlPlantId><outputControlStandAlone>0</outputControlStandAlone>"
    "<outputScheduleInformationServerUrl>https://schedule.example/api</outputScheduleInformationServerUrl>"
    "<electricitySalesType>0</electricitySalesType><outputControlElectricityMeter>0</outputControlElectricityMeter>";

// count rows one second apart from 2024-05-01 00:00:00 on.
std::string DateOf(int second) {
    char text[32];
    std::snprintf(text, sizeof text, "2024-05-01 %02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
    return text;
}

void InsertOc(int count, int first = 0) {
    OCHistoryDatabase::RowList rows;
    for (int i = first; i < first + count; ++i) {
        auto row = std::make_shared<OutputControlHistoryData>();
        row->date = DateOf(i);
        row->rate = i % 101;
        rows.push_back(row);
    }
    ASSERT_TRUE(OCHistoryDatabase::GetInstance()->InsertOutputControlHistory(rows));
}

void InsertRelay(int count, const std::string& recover = "2024-05-02 00:00:00") {
    ORHistoryDatabase::RowList rows;
    for (int i = 0; i < count; ++i) {
        auto row = std::make_shared<OvgrRprHistoryData>();
        row->error_date = DateOf(i);
        row->error_type = 1 + i % 3;
        row->recover_date = recover;
        rows.push_back(row);
    }
    ASSERT_TRUE(ORHistoryDatabase::GetInstance()->InsertOvgrRprHistory(rows));
}

// The plant with its PCS, and output control reading it as a load in the
// daemon does.
void LoadControlledPlant(const std::string& url, int period_code = 2, const std::string& general = "") {
    std::string text = PlantText(url, period_code, general);
    text.insert(text.find("<channelList"), "<deviceList><pcsList><pcs pcsName=\"PCS-1\"><pcsGeneral><ratedOutput>10"
                                           "</ratedOutput><solarBatteryPower>12</solarBatteryPower></pcsGeneral></pcs>"
                                           "</pcsList></deviceList>");
    ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(XmlNode::ParseString(text)));
    OutputControlManager::GetInstance()->UpdateOutputControlSetting();
}

std::size_t UnsentOc() {
    OCHistoryDatabase::RowList rows;
    OCHistoryDatabase::GetInstance()->SelectOutputControlHistorySentFlagFalse(rows);
    return rows.size();
}

std::size_t UnsentRelay() {
    ORHistoryDatabase::RowList rows;
    ORHistoryDatabase::GetInstance()->SelectOvgrRprHistorySentFlagFalse(rows);
    return rows.size();
}

class HistoryUploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::make_unique<TestRoot>();
        // The start gate asks the logger core whether a control is on.
        LoggerUploadServices::Install();
        SetClock("2024-05-02 10:00:00");
        LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "0");
        LoggerSettingXmlManager::GetInstance()->SetValue("CloudAccessTimeout", "5");
        cloud_.Start();
        LoadControlledPlant(cloud_.Url(), 2, kOutputControl);
    }
    void TearDown() override {
        TestRoot::ResetSingletons();
        // Every document sent reads with a namespace-aware parser.
        EXPECT_TRUE(message_test::AllNamespaceWellFormed(cloud_.Requests()));
        cloud_.Stop();
        Clock::Reset();
        UploadCoreServices::Register(nullptr);
        root_.reset();
    }

    static OCHistorySendManager* Oc() { return OCHistorySendManager::GetInstance(); }
    static ORHistorySendManager* Relay() { return ORHistorySendManager::GetInstance(); }

    // The requests of the command, in order.
    std::vector<TestCloudServer::Received> Requests(const std::string& command) const {
        std::vector<TestCloudServer::Received> found;
        for (const auto& request : cloud_.Requests()) {
            if (request.command == command) found.push_back(request);
        }
        return found;
    }
    static std::size_t RowsIn(const TestCloudServer::Received& request) {
        return LogCapture::Count(request.body, "<p ");
    }
    // The row elements of a request, from the first to the last.
    static std::string RowsOf(const TestCloudServer::Received& request) {
        const std::size_t first = request.body.find("<p ");
        const std::size_t last = request.body.rfind("</p>");
        if (first == std::string::npos || last == std::string::npos) return "";
        return request.body.substr(first, last + 4 - first);
    }

    static bool Ended(const HistorySendManager* manager) {
        return WaitFor([&] { return !manager->IsSending(); }, 60000ms);
    }

    std::unique_ptr<TestRoot> root_;
    TestCloudServer cloud_;
};

// Each pass takes the newest unsent rows of at most one chunk, sends them as
// one request and marks them; the pass after the last finds none.
TEST_F(HistoryUploadTest, TheBacklogGoesInPassesNewestFirst) {
    struct Case {
        const char* name;
        bool relay;
        int rows;
        std::vector<std::size_t> requests;
    };
    const std::vector<Case> cases = {
        {"2500 output-control rows", false, 2500, {1000, 1000, 500}},
        {"exactly 1000", false, 1000, {1000}},
        {"250 relay rows", true, 250, {100, 100, 50}},
        {"none", true, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot root;
        SetClock("2024-05-02 10:00:00");
        LoadControlledPlant(cloud_.Url(), 2, kOutputControl);
        cloud_.ClearRequests();
        const std::string command = c.relay ? "UpdateOvgrUprRprHistory" : "UpdateOutputControlHistory";
        if (c.relay) {
            InsertRelay(c.rows);
            Relay()->SendOvgrRprHistoryToCloud(true);
            ASSERT_TRUE(Ended(Relay()));
        } else {
            InsertOc(c.rows);
            Oc()->SendOutputControlHistoryToCloud(true);
            ASSERT_TRUE(Ended(Oc()));
        }
        const auto requests = Requests(command);
        std::vector<std::size_t> sizes;
        for (const auto& request : requests) sizes.push_back(RowsIn(request));
        EXPECT_EQ(sizes, c.requests);
        EXPECT_EQ(c.relay ? UnsentRelay() : UnsentOc(), 0u);
        if (!requests.empty()) {
            // Newest first: the first row of the first request is the last
            // one inserted, written as the server messages write times.
            const std::string newest = TimeStamp::ParseDateTime(DateOf(c.rows - 1))->ToString();
            EXPECT_NE(requests[0].body.find("<p date=\"" + newest + "\""), std::string::npos) << requests[0].body;
        }
    }
}

// Settings not complete: nothing, not even a line. Neither output nor
// self-consumption control: the output-control history stays, the relay
// history goes.
TEST_F(HistoryUploadTest, TheStartGates) {
    InsertOc(3);
    InsertRelay(3);
    LogCapture capture;
    ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(XmlNode::ParseString(
        "<logger><general><serverUrl>" + cloud_.Url() + "</serverUrl></general></logger>")));
    Oc()->SendOutputControlHistoryToCloud(true);
    Relay()->SendOvgrRprHistoryToCloud(true);
    EXPECT_FALSE(Oc()->IsSending());
    EXPECT_FALSE(Relay()->IsSending());

    LoadControlledPlant(cloud_.Url());
    Oc()->SendOutputControlHistoryToCloud(true);
    Relay()->SendOvgrRprHistoryToCloud(true);
    ASSERT_TRUE(Ended(Relay()));
    ASSERT_TRUE(Ended(Oc()));
    EXPECT_EQ(UnsentOc(), 3u);
    EXPECT_EQ(UnsentRelay(), 0u);
    EXPECT_EQ(Requests("UpdateOutputControlHistory").size(), 0u);
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "OCHisSndMgr"), 1u) << log;
    EXPECT_EQ(
        LogCapture::Count(log, "[E] OCHisSndMgr SendOutputControlHistoryToCloud fail. SCCtl disable, OCtl disable."),
        1u)
        << log;
    EXPECT_EQ(Oc()->GetRequestCount(), 2u);
}

// A start while an upload runs is refused and changes nothing; a refused
// pass ends the upload with its rows unsent for the next start.
TEST_F(HistoryUploadTest, ARunningUploadRefusesAStartAndARefusedPassKeepsItsRows) {
    InsertOc(5);
    LogCapture capture;
    cloud_.SetReply("UpdateOutputControlHistory", TestCloudServer::StatusReply("FAILURE", 0ms, true));
    Oc()->SendOutputControlHistoryToCloud(true);
    ASSERT_TRUE(cloud_.WaitForRequests(1, 30000ms));
    Oc()->SendOutputControlHistoryToCloud(true);
    cloud_.ReleaseHeld();
    ASSERT_TRUE(Ended(Oc()));
    EXPECT_EQ(UnsentOc(), 5u);
    EXPECT_EQ(Requests("UpdateOutputControlHistory").size(), 1u);

    cloud_.SetReply("UpdateOutputControlHistory", TestCloudServer::StatusReply("SUCCESS"));
    Oc()->SendOutputControlHistoryToCloud(true);
    ASSERT_TRUE(Ended(Oc()));
    EXPECT_EQ(UnsentOc(), 0u);
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[E] OCHisSndMgr SendOutputControlHistoryToCloud not nullptr"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[E] OCHisSndMgr Snd His fail. [0]"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[D] OCHisSndMgr Snd his list Success"), 1u) << log;
}

// The database refuses the marks of a pass that the server took: the upload
// ends at that pass with its rows unsent (no second pass, no success), and
// the next start sends them again and marks them.
TEST_F(HistoryUploadTest, RowsWhoseMarkFailsStayUnsentAndGoAgain) {
    struct Case {
        const char* name;
        bool relay;
    };
    for (const Case& c : {Case{"output control", false}, Case{"relays", true}}) {
        SCOPED_TRACE(c.name);
        TestRoot root;
        LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "0");
        SetClock("2024-05-02 10:00:00");
        LoadControlledPlant(cloud_.Url(), 2, kOutputControl);
        cloud_.ClearRequests();
        HistorySendManager* manager = c.relay ? static_cast<HistorySendManager*>(Relay()) : Oc();
        const std::string table = c.relay ? "ovgr_rpr_history" : "output_control_history";
        const std::string file = (c.relay ? FileUtil::GetInstance()->GetOvgrRprHistoryDbDirPath()
                                          : FileUtil::GetInstance()->GetOCHistoryDbDirPath()) +
                                 "/" + table + ".db";
        const std::string command = c.relay ? "UpdateOvgrUprRprHistory" : "UpdateOutputControlHistory";
        const auto start = [&] {
            if (c.relay) {
                Relay()->SendOvgrRprHistoryToCloud(true);
            } else {
                Oc()->SendOutputControlHistoryToCloud(true);
            }
        };
        const auto unsent = [&] { return c.relay ? UnsentRelay() : UnsentOc(); };
        if (c.relay) {
            InsertRelay(3);
        } else {
            InsertOc(3);
        }
        SqliteShell(file, "CREATE TRIGGER refuse_mark BEFORE UPDATE OF sent ON " + table +
                              " BEGIN SELECT RAISE(ABORT, 'card full'); END;");
        LogCapture capture;
        start();
        ASSERT_TRUE(Ended(manager));
        const std::string log = capture.Finish();
        ASSERT_EQ(Requests(command).size(), 1u);
        EXPECT_EQ(RowsIn(Requests(command)[0]), 3u);
        EXPECT_EQ(unsent(), 3u);
        EXPECT_EQ(LogCapture::Count(log, "DB update sent flag error."), 1u) << log;
        EXPECT_EQ(LogCapture::Count(log, "his list Success"), 0u) << log;
        EXPECT_EQ(LogCapture::Count(log, "Snd his same list again"), 0u) << log;

        SqliteShell(file, "DROP TRIGGER refuse_mark;");
        start();
        ASSERT_TRUE(Ended(manager));
        const auto sent = Requests(command);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(RowsOf(sent[1]), RowsOf(sent[0])) << "the same rows again";
        EXPECT_EQ(RowsIn(sent[1]), 3u);
        EXPECT_EQ(unsent(), 0u);
    }
}

// A row whose time does not read is logged and marked sent without being
// sent, so the rows behind it go; a time with or without milliseconds reads.
TEST_F(HistoryUploadTest, ARowWithABadTimeIsSkippedAndMarked) {
    OCHistoryDatabase::RowList rows;
    for (const char* date : {"2024-05-01 08:00:00", "2024-05-01 09:00:00.250", "2024-05-01 9:61:00"}) {
        auto row = std::make_shared<OutputControlHistoryData>();
        row->date = date;
        row->rate = 50;
        rows.push_back(row);
    }
    ASSERT_TRUE(OCHistoryDatabase::GetInstance()->InsertOutputControlHistory(rows));
    InsertRelay(1, "not a time");
    LogCapture capture;
    Oc()->SendOutputControlHistoryToCloud(true);
    Relay()->SendOvgrRprHistoryToCloud(true);
    ASSERT_TRUE(Ended(Oc()));
    ASSERT_TRUE(Ended(Relay()));
    EXPECT_EQ(UnsentOc(), 0u);
    EXPECT_EQ(UnsentRelay(), 0u);
    const auto sent = Requests("UpdateOutputControlHistory");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(RowsIn(sent[0]), 2u);
    EXPECT_NE(sent[0].body.find("<p date=\"20240501090000\">50</p>"), std::string::npos) << sent[0].body;
    EXPECT_NE(sent[0].body.find("<p date=\"20240501080000\">50</p>"), std::string::npos) << sent[0].body;
    EXPECT_EQ(Requests("UpdateOvgrUprRprHistory").size(), 0u);
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[E] OCHisSndMgr Snd his date err. skip [2024-05-01 9:61:00]"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[E] ORHisSndMgr Snd his date err. skip [2024-05-01 00:00:00]"), 1u) << log;
}

// Rows the histories cannot hold (a rate beyond 0 to 100, an unknown relay
// type), newer than the good ones and a whole read's worth of them: the good
// rows go all the same.
TEST_F(HistoryUploadTest, RowsThatCannotBeKeptHoldNothingUp) {
    InsertOc(3);
    InsertRelay(3);
    OCHistoryDatabase::RowList bad_rates;
    ORHistoryDatabase::RowList bad_types;
    for (int i = 3; i < 3 + 1000; ++i) {
        auto rate = std::make_shared<OutputControlHistoryData>();
        rate->date = DateOf(i);
        rate->rate = 150;
        bad_rates.push_back(rate);
        auto relay = std::make_shared<OvgrRprHistoryData>();
        relay->error_date = DateOf(i);
        relay->error_type = 9;
        bad_types.push_back(relay);
    }
    ASSERT_TRUE(OCHistoryDatabase::GetInstance()->InsertOutputControlHistory(bad_rates));
    ASSERT_TRUE(ORHistoryDatabase::GetInstance()->InsertOvgrRprHistory(bad_types));
    Oc()->SendOutputControlHistoryToCloud(true);
    Relay()->SendOvgrRprHistoryToCloud(true);
    ASSERT_TRUE(Ended(Oc()));
    ASSERT_TRUE(Ended(Relay()));
    for (const char* command : {"UpdateOutputControlHistory", "UpdateOvgrUprRprHistory"}) {
        SCOPED_TRACE(command);
        const auto sent = Requests(command);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(RowsIn(sent[0]), 3u);
    }
    EXPECT_EQ(UnsentOc(), 0u);
    EXPECT_EQ(UnsentRelay(), 0u);
}

// A relay released while its open row is with the server: that row stays
// unsent, and the next pass sends it again with its release.
TEST_F(HistoryUploadTest, ARelayReleasedDuringItsUploadIsSentAgainWithItsRelease) {
    InsertRelay(1, "");
    cloud_.SetReply("UpdateOvgrUprRprHistory", TestCloudServer::StatusReply("SUCCESS", 0ms, true));
    Relay()->SendOvgrRprHistoryToCloud(true);
    ASSERT_TRUE(cloud_.WaitForRequests(1, 30000ms));
    ORHistoryDatabase::GetInstance()->UpdateRecoverDateAndSentFlag(1, At("2024-05-01 00:10:00"), false);
    cloud_.SetReply("UpdateOvgrUprRprHistory", TestCloudServer::StatusReply("SUCCESS"));
    cloud_.ReleaseHeld();
    ASSERT_TRUE(Ended(Relay()));
    const auto sent = Requests("UpdateOvgrUprRprHistory");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].body.find(R"(<p date="20240501000000" recover_date="">1</p>)"), std::string::npos)
        << sent[0].body;
    EXPECT_NE(sent[1].body.find(R"(<p date="20240501000000" recover_date="20240501001000">1</p>)"), std::string::npos)
        << sent[1].body;
    EXPECT_EQ(UnsentRelay(), 0u);
}

// The delayed start: after the wait, an upload when there is a row.
TEST_F(HistoryUploadTest, TheDelayedStartUploadsAfterItsWait) {
    LoggerSettingXmlManager::GetInstance()->SetValue("AfterSummaryCloudSendInterval", "1");
    LogCapture capture;
    Relay()->SendUnsentOvgrRprHistory(true);
    InsertRelay(2);
    ASSERT_TRUE(WaitFor([] { return UnsentRelay() == 0; }, 30000ms));
    ASSERT_TRUE(Ended(Relay()));
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[D] ORHisSndMgr Wait [0] minutes."), 1u) << log;
}

}  // namespace
}  // namespace orvf
