// The relay history on a real SQLite file under a temporary root: events
// opened at a detection and closed at a release by type, the reads, the sent
// flags of uploaded rows (a release during an upload is sent again), the
// same-second limit of its key, the files it never makes and the write
// switch.

#include "database/ORHistoryDatabase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/TimeStamp.h"
#include "settings/LoggerSettingXmlManager.h"
#include "support/FaultRecorder.h"
#include "support/LogCapture.h"
#include "support/SqliteShell.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

using RowList = ORHistoryDatabase::RowList;

std::shared_ptr<TimeStamp> At(const std::string& text) { return TimeStamp::ParseDateTime(text); }

// "error_date|type|recover_date|sent" per row, as read back.
std::string Texts(const RowList& rows) {
    std::string text;
    for (const auto& row : rows) {
        text += row->error_date + "|" + std::to_string(row->error_type) + "|" + row->recover_date + "|" +
                (row->sent ? "1" : "0") + "\n";
    }
    return text;
}

class ORHistoryDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "0");
        Clock::Set(At("2024-05-01 09:00:00")->GetTimestamp());
    }
    void TearDown() override { Clock::Reset(); }

    static ORHistoryDatabase* History() { return ORHistoryDatabase::GetInstance(); }
    static std::string File() { return FileUtil::GetInstance()->GetOvgrRprHistoryDbDirPath() + "/ovgr_rpr_history.db"; }
    // The rows as an outside tool sees them; NULL shows as "NULL".
    static std::string Stored() {
        return SqliteShell(File(),
                           "SELECT error_date, error_type, IFNULL(recover_date, 'NULL'), sent FROM ovgr_rpr_history "
                           "ORDER BY error_date;");
    }

    // A detection as the contact-input side reports it.
    static bool Detect(const std::string& time, int type) {
        auto row = std::make_shared<OvgrRprHistoryData>();
        row->error_date = time;
        row->error_type = type;
        return History()->InsertOvgrRprHistory({row});
    }

    static RowList Unsent() {
        RowList rows;
        History()->SelectOvgrRprHistorySentFlagFalse(rows);
        return rows;
    }

    TestRoot root_;
    FaultRecorder faults_;
};

TEST_F(ORHistoryDatabaseTest, AnEventIsOpenedClosedAndSent) {
    ASSERT_TRUE(Detect("2024-05-01 10:00:00", ORHistoryDatabase::kTypeOvgr));
    EXPECT_EQ(SqliteShell(File(), "PRAGMA table_info(ovgr_rpr_history);"),
              "0|error_date|VARCHAR(19)|0||1\n"
              "1|error_type|INTEGER|0||0\n"
              "2|recover_date|VARCHAR(19)|0||0\n"
              "3|sent|BOOLEAN|0|0|0\n");
    EXPECT_EQ(Stored(), "2024-05-01 10:00:00|1|NULL|0\n");

    History()->UpdateRecoverDateAndSentFlag(ORHistoryDatabase::kTypeOvgr, At("2024-05-01 10:05:00"), false);
    EXPECT_EQ(Stored(), "2024-05-01 10:00:00|1|2024-05-01 10:05:00|0\n");

    const RowList uploaded = Unsent();
    EXPECT_EQ(Texts(uploaded), "2024-05-01 10:00:00|1|2024-05-01 10:05:00|0\n");
    ASSERT_TRUE(History()->UpdateSentFlag(uploaded, true));
    EXPECT_EQ(Stored(), "2024-05-01 10:00:00|1|2024-05-01 10:05:00|1\n");
    EXPECT_TRUE(Unsent().empty());
}

// The open row went to the server; the release came meanwhile. Marking the
// uploaded row leaves the closed one unsent, so its release is sent too.
TEST_F(ORHistoryDatabaseTest, AReleaseDuringTheUploadIsSentAgain) {
    ASSERT_TRUE(Detect("2024-05-01 10:00:00", ORHistoryDatabase::kTypeRpr));
    const RowList uploaded = Unsent();
    ASSERT_EQ(Texts(uploaded), "2024-05-01 10:00:00|2||0\n");
    History()->UpdateRecoverDateAndSentFlag(ORHistoryDatabase::kTypeRpr, At("2024-05-01 10:00:30"), false);
    ASSERT_TRUE(History()->UpdateSentFlag(uploaded, true));
    EXPECT_EQ(Stored(), "2024-05-01 10:00:00|2|2024-05-01 10:00:30|0\n");

    const RowList again = Unsent();
    EXPECT_EQ(Texts(again), "2024-05-01 10:00:00|2|2024-05-01 10:00:30|0\n");
    ASSERT_TRUE(History()->UpdateSentFlag(again, true));
    EXPECT_EQ(Stored(), "2024-05-01 10:00:00|2|2024-05-01 10:00:30|1\n");

    // An open row uploaded before its release: closing makes it unsent.
    ASSERT_TRUE(Detect("2024-05-01 11:00:00", ORHistoryDatabase::kTypeUpr));
    ASSERT_TRUE(History()->UpdateSentFlag(Unsent(), true));
    History()->UpdateRecoverDateAndSentFlag(ORHistoryDatabase::kTypeUpr, At("2024-05-01 11:10:00"), false);
    EXPECT_EQ(Texts(Unsent()), "2024-05-01 11:00:00|3|2024-05-01 11:10:00|0\n");
}

TEST_F(ORHistoryDatabaseTest, AReleaseClosesTheOpenEventsOfItsTypeOnly) {
    ASSERT_TRUE(Detect("2024-05-01 10:00:00", ORHistoryDatabase::kTypeOvgr));
    ASSERT_TRUE(Detect("2024-05-01 10:01:00", ORHistoryDatabase::kTypeUpr));
    ASSERT_TRUE(Detect("2024-05-01 10:02:00", ORHistoryDatabase::kTypeOvgr));
    History()->UpdateRecoverDateAndSentFlag(ORHistoryDatabase::kTypeUpr, At("2024-05-01 10:03:00"), false);
    RowList open;
    History()->SelectOvgrRprHistoryNonSetRecoverDate(open);
    EXPECT_EQ(Texts(open), "2024-05-01 10:00:00|1||0\n2024-05-01 10:02:00|1||0\n");

    // Two detections without a release between: one release closes both.
    History()->UpdateRecoverDateAndSentFlag(ORHistoryDatabase::kTypeOvgr, At("2024-05-01 10:04:00"), false);
    EXPECT_EQ(Stored(), "2024-05-01 10:00:00|1|2024-05-01 10:04:00|0\n"
                        "2024-05-01 10:01:00|3|2024-05-01 10:03:00|0\n"
                        "2024-05-01 10:02:00|1|2024-05-01 10:04:00|0\n");
    // A closed event keeps its release.
    History()->UpdateRecoverDateAndSentFlag(At("2024-05-01 10:05:00"), false);
    EXPECT_EQ(Stored(), "2024-05-01 10:00:00|1|2024-05-01 10:04:00|0\n"
                        "2024-05-01 10:01:00|3|2024-05-01 10:03:00|0\n"
                        "2024-05-01 10:02:00|1|2024-05-01 10:04:00|0\n");
}

// At the first start of logging every open event is closed, whatever its type.
TEST_F(ORHistoryDatabaseTest, EveryOpenEventIsClosedAtOnce) {
    ASSERT_TRUE(Detect("2024-05-01 10:00:00", ORHistoryDatabase::kTypeOvgr));
    ASSERT_TRUE(Detect("2024-05-01 10:01:00", ORHistoryDatabase::kTypeRpr));
    ASSERT_TRUE(History()->UpdateSentFlag(Unsent(), true));
    History()->UpdateRecoverDateAndSentFlag(At("2024-05-01 12:00:00"), false);
    EXPECT_EQ(Stored(), "2024-05-01 10:00:00|1|2024-05-01 12:00:00|0\n"
                        "2024-05-01 10:01:00|2|2024-05-01 12:00:00|0\n");
    RowList open;
    History()->SelectOvgrRprHistoryNonSetRecoverDate(open);
    EXPECT_TRUE(open.empty());
}

// The key is the detection time alone, as in the files in the field: a
// second event in the same second is refused and stores nothing.
TEST_F(ORHistoryDatabaseTest, ASecondEventInTheSameSecondIsRefused) {
    ASSERT_TRUE(Detect("2024-05-01 10:00:00", ORHistoryDatabase::kTypeOvgr));
    LogCapture capture;
    EXPECT_FALSE(Detect("2024-05-01 10:00:00", ORHistoryDatabase::kTypeRpr));
    const std::string log = capture.Finish();
    EXPECT_EQ(Stored(), "2024-05-01 10:00:00|1|NULL|0\n");
    EXPECT_EQ(LogCapture::Count(log, "[F] ORHisDB InsertOvgrRprHistory write DB err ["), 1u) << log;
}

TEST_F(ORHistoryDatabaseTest, ReadsSkipRowsWithoutTimeOrOfAnUnknownType) {
    ASSERT_TRUE(Detect("2024-05-01 10:00:00", ORHistoryDatabase::kTypeOvgr));
    SqliteShell(File(),
                "INSERT INTO ovgr_rpr_history VALUES ('2024-05-01 10:01:00', 0, NULL, 0);"
                "INSERT INTO ovgr_rpr_history VALUES ('2024-05-01 10:02:00', 4, NULL, 0);"
                "INSERT INTO ovgr_rpr_history VALUES ('', 2, NULL, 0);"
                "INSERT INTO ovgr_rpr_history VALUES ('2024-05-01 09:00:00', 3, '2024-05-01 09:30:00', 1);");
    RowList open;
    History()->SelectOvgrRprHistoryNonSetRecoverDate(open);
    EXPECT_EQ(Texts(open), "2024-05-01 10:00:00|1||0\n");
    RowList all;
    History()->SelectOvgrRprHistory(all);
    EXPECT_EQ(Texts(all), "2024-05-01 10:00:00|1||0\n2024-05-01 09:00:00|3|2024-05-01 09:30:00|1\n");
    EXPECT_EQ(Texts(Unsent()), "2024-05-01 10:00:00|1||0\n");
    // The newest row is of type 4: the newest read keeps nothing.
    RowList latest;
    History()->GetLatestOvgrRprHistory(latest);
    EXPECT_TRUE(latest.empty());
}

TEST_F(ORHistoryDatabaseTest, WithoutAFileNothingIsMade) {
    History()->UpdateRecoverDateAndSentFlag(At("2024-05-01 10:00:00"), false);
    History()->UpdateRecoverDateAndSentFlag(ORHistoryDatabase::kTypeOvgr, At("2024-05-01 10:00:00"), false);
    auto row = std::make_shared<OvgrRprHistoryData>();
    row->error_date = "2024-05-01 09:00:00";
    row->error_type = 1;
    EXPECT_FALSE(History()->UpdateSentFlag({row}, true));
    EXPECT_TRUE(History()->DeleteAllORHistory());
    RowList rows;
    History()->SelectOvgrRprHistory(rows);
    EXPECT_TRUE(rows.empty());
    EXPECT_FALSE(FileUtil::Exists(File()));

    ASSERT_TRUE(Detect("2024-05-01 10:00:00", ORHistoryDatabase::kTypeOvgr));
    EXPECT_TRUE(History()->DeleteAllORHistory());
    EXPECT_EQ(Stored(), "");
}

// An open event older than the retention goes although it was never
// closed, once it was sent; one never sent stays.
TEST_F(ORHistoryDatabaseTest, TheRetentionTakesSentOpenEventsToo) {
    LoggerSettingXmlManager::GetInstance()->SetValue("OvgrRprHistoryRetensionCycle", "365");
    ASSERT_TRUE(Detect("2022-04-30 10:00:00", ORHistoryDatabase::kTypeRpr));
    ASSERT_TRUE(Detect("2023-04-30 10:00:00", ORHistoryDatabase::kTypeOvgr));
    ASSERT_TRUE(Detect("2024-04-30 10:00:00", ORHistoryDatabase::kTypeUpr));
    ASSERT_TRUE(History()->UpdateSentFlag(
        {std::make_shared<OvgrRprHistoryData>(OvgrRprHistoryData{"2023-04-30 10:00:00", ORHistoryDatabase::kTypeOvgr, "", false}),
         std::make_shared<OvgrRprHistoryData>(OvgrRprHistoryData{"2024-04-30 10:00:00", ORHistoryDatabase::kTypeUpr, "", false})},
        true));
    ORHistoryDatabase::ResetInstanceForTest();
    RowList open;
    History()->SelectOvgrRprHistoryNonSetRecoverDate(open);
    EXPECT_EQ(Texts(open), "2022-04-30 10:00:00|2||0\n2024-04-30 10:00:00|3||1\n");
}

TEST_F(ORHistoryDatabaseTest, WithWritesSwitchedOffNothingIsReached) {
    ASSERT_TRUE(Detect("2024-05-01 10:00:00", ORHistoryDatabase::kTypeOvgr));
    LogCapture capture;
    FileUtil::GetInstance()->SetDbWriteEnable(false);
    EXPECT_FALSE(Detect("2024-05-01 10:01:00", ORHistoryDatabase::kTypeRpr));
    History()->UpdateRecoverDateAndSentFlag(ORHistoryDatabase::kTypeOvgr, At("2024-05-01 10:02:00"), false);
    EXPECT_TRUE(Unsent().empty());
    EXPECT_FALSE(History()->DeleteAllORHistory());
    FileUtil::GetInstance()->SetDbWriteEnable(true);
    const std::string log = capture.Finish();
    EXPECT_EQ(Stored(), "2024-05-01 10:00:00|1|NULL|0\n");
    EXPECT_EQ(LogCapture::Count(log, "[E]"), 0u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[F]"), 0u) << log;
    EXPECT_EQ(LogCapture::Count(log, File() + " write disable"), 4u) << log;
    EXPECT_EQ(faults_.ReportedCount(), 0u);
}

}  // namespace
}  // namespace orvf
