// The relay history on its real SQLite file under a temporary root, read
// back with the sqlite3 program: the table, inserts, the closing of open
// events (all, or one relay type), the read of the open ones, a missing
// file and the write switch.

#include "database/ORHistoryDatabase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/TimeStamp.h"
#include "settings/LoggerSettingXmlManager.h"
#include "support/SqliteShell.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

ORHistoryDatabase* History() { return ORHistoryDatabase::GetInstance(); }

ORHistoryDatabase::RowList Rows(const std::vector<OvgrRprHistoryData>& events) {
    ORHistoryDatabase::RowList rows;
    for (const auto& event : events) rows.push_back(std::make_shared<OvgrRprHistoryData>(event));
    return rows;
}

std::shared_ptr<TimeStamp> At(const std::string& text) { return TimeStamp::ParseDateTime(text); }

std::vector<std::string> FileRows() {
    return SqliteLines(History()->GetDataBaseFilePath(),
                       "SELECT error_date, error_type, IFNULL(recover_date, 'NULL'), sent FROM ovgr_rpr_history "
                       "ORDER BY error_date");
}

std::vector<std::string> OpenEvents() {
    ORHistoryDatabase::RowList rows;
    History()->SelectOvgrRprHistoryNonSetRecoverDate(rows);
    std::vector<std::string> texts;
    for (const auto& row : rows) {
        texts.push_back(row->error_date + " " + std::to_string(row->error_type) + " [" + row->recover_date + "] " +
                        (row->sent ? "1" : "0"));
    }
    return texts;
}

class ORHistoryDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override { LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "0"); }

    TestRoot root_;
};

TEST_F(ORHistoryDatabaseTest, TheTableHasItsColumnsTypesAndKey) {
    ASSERT_TRUE(History()->InsertOvgrRprHistory(Rows({{"2024-05-01 10:00:00", 1, "", false}})));
    EXPECT_EQ(History()->GetDataBaseFilePath(),
              FileUtil::GetInstance()->GetDatabaseDirPath() + "/OvgrRprHistory/ovgr_rpr_history.db");
    // cid|name|type|notnull|default|pk
    EXPECT_EQ(SqliteLines(History()->GetDataBaseFilePath(), "PRAGMA table_info(ovgr_rpr_history)"),
              (std::vector<std::string>{"0|error_date|VARCHAR(19)|0||1", "1|error_type|INTEGER|0||0",
                                        "2|recover_date|VARCHAR(19)|0||0", "3|sent|BOOLEAN|0|0|0"}));
}

// A detection, a second one of another relay, a release of one type, then
// the close of every open event; a closed event keeps its release time.
TEST_F(ORHistoryDatabaseTest, OpenEventsCloseByTypeOrAllTogether) {
    ASSERT_TRUE(History()->InsertOvgrRprHistory(Rows({{"2024-05-01 10:00:00", 1, "", false},
                                                      {"2024-05-01 10:01:00", 3, "", true},
                                                      {"2024-05-01 10:02:00", 1, "", false},
                                                      {"2024-05-01 09:00:00", 2, "2024-05-01 09:30:00", true}})));
    EXPECT_EQ(OpenEvents(), (std::vector<std::string>{"2024-05-01 10:00:00 1 [] 0", "2024-05-01 10:01:00 3 [] 1",
                                                      "2024-05-01 10:02:00 1 [] 0"}));

    History()->UpdateRecoverDateAndSentFlag(1, At("2024-05-01 10:05:00"), false);
    EXPECT_EQ(OpenEvents(), std::vector<std::string>{"2024-05-01 10:01:00 3 [] 1"});
    History()->UpdateRecoverDateAndSentFlag(At("2024-05-01 11:00:00"), false);
    EXPECT_TRUE(OpenEvents().empty());
    EXPECT_EQ(FileRows(), (std::vector<std::string>{"2024-05-01 09:00:00|2|2024-05-01 09:30:00|1",
                                                    "2024-05-01 10:00:00|1|2024-05-01 10:05:00|0",
                                                    "2024-05-01 10:01:00|3|2024-05-01 11:00:00|0",
                                                    "2024-05-01 10:02:00|1|2024-05-01 10:05:00|0"}));
    // Nothing open: nothing changes.
    History()->UpdateRecoverDateAndSentFlag(At("2024-05-01 12:00:00"), true);
    EXPECT_EQ(FileRows().back(), "2024-05-01 10:02:00|1|2024-05-01 10:05:00|0");
}

// Two events in one second share the key: the insert fails and leaves none
// of its rows; rows of unknown types or without a date are never read.
TEST_F(ORHistoryDatabaseTest, AFailedInsertLeavesNothingAndUnknownRowsAreNotRead) {
    EXPECT_TRUE(History()->InsertOvgrRprHistory({}));
    EXPECT_FALSE(FileUtil::Exists(History()->GetDataBaseFilePath()));
    ASSERT_TRUE(History()->InsertOvgrRprHistory(Rows({{"2024-05-01 10:00:00", 1, "", false}})));
    EXPECT_FALSE(History()->InsertOvgrRprHistory(
        Rows({{"2024-05-01 10:00:30", 2, "", false}, {"2024-05-01 10:00:00", 2, "", false}})));
    EXPECT_EQ(FileRows(), std::vector<std::string>{"2024-05-01 10:00:00|1|NULL|0"});

    ASSERT_TRUE(History()->InsertOvgrRprHistory(Rows({{"2024-05-01 10:01:00", 0, "", false},
                                                      {"2024-05-01 10:02:00", 4, "", false},
                                                      {"", 3, "", false}})));
    EXPECT_EQ(OpenEvents(), std::vector<std::string>{"2024-05-01 10:00:00 1 [] 0"});
}

// Without a file the reads and closes find nothing and create none; while
// database writes are off nothing is touched.
TEST_F(ORHistoryDatabaseTest, AMissingFileOrSwitchedOffWritesChangeNothing) {
    History()->UpdateRecoverDateAndSentFlag(At("2024-05-01 11:00:00"), false);
    History()->UpdateRecoverDateAndSentFlag(3, At("2024-05-01 11:00:00"), false);
    EXPECT_TRUE(OpenEvents().empty());
    EXPECT_FALSE(FileUtil::Exists(History()->GetDataBaseFilePath()));

    ASSERT_TRUE(History()->InsertOvgrRprHistory(Rows({{"2024-05-01 10:00:00", 3, "", false}})));
    FileUtil::GetInstance()->SetDbWriteEnable(false);
    EXPECT_FALSE(History()->InsertOvgrRprHistory(Rows({{"2024-05-01 10:10:00", 1, "", false}})));
    History()->UpdateRecoverDateAndSentFlag(At("2024-05-01 11:00:00"), false);
    EXPECT_TRUE(OpenEvents().empty());
    FileUtil::GetInstance()->SetDbWriteEnable(true);
    EXPECT_EQ(FileRows(), std::vector<std::string>{"2024-05-01 10:00:00|3|NULL|0"});
}

}  // namespace
}  // namespace orvf
