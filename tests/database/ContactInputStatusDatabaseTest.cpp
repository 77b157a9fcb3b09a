// The contact-input status on a real SQLite file under a temporary root: the
// nine rows made with the file (and put back when some are missing), the
// changes of the inputs, the clearing at the change of the local date, the
// in-memory list read back after each, and the write switch.

#include "database/ContactInputStatusDatabase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/FileUtil.h"
#include "foundation/TimeStamp.h"
#include "settings/LoggerSettingXmlManager.h"
#include "support/FaultRecorder.h"
#include "support/LogCapture.h"
#include "support/SqliteShell.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

std::shared_ptr<TimeStamp> At(const std::string& text) { return TimeStamp::ParseDateTime(text); }

// "no|date|di_available" per record of the list.
std::string Texts(const ContactInputStatusDatabase::StatusDataList& list) {
    std::string text;
    for (const auto& record : list) text += record->no + "|" + record->date + "|" + record->di_available + "\n";
    return text;
}

const std::string kNineEmptyRows = "1||\n2||\n3||\n4||\n5||\n6||\n7||\n8||\n9||\n";

class ContactInputStatusDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override { LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "0"); }

    static ContactInputStatusDatabase* Status() { return ContactInputStatusDatabase::GetInstance(); }
    static std::string File() {
        return FileUtil::GetInstance()->GetContactInputStatusDbDirPath() + "/contact_input_status.db";
    }
    static std::string Stored() {
        return SqliteShell(File(), "SELECT no, date, di_available FROM contact_input_status ORDER BY no;");
    }

    TestRoot root_;
    FaultRecorder faults_;
};

TEST_F(ContactInputStatusDatabaseTest, TheFileIsMadeWithNineEmptyRows) {
    EXPECT_TRUE(Status()->GetStatusDataList().empty());
    EXPECT_FALSE(FileUtil::Exists(File()));
    Status()->UpdateStatusData();
    EXPECT_EQ(SqliteShell(File(), "PRAGMA table_info(contact_input_status);"),
              "0|no|INTEGER|0||1\n"
              "1|date|VARCHAR(19)|0||0\n"
              "2|di_available|VARCHAR(1)|0||0\n");
    EXPECT_EQ(Stored(), kNineEmptyRows);
    EXPECT_EQ(Texts(Status()->GetStatusDataList()), kNineEmptyRows);
}

TEST_F(ContactInputStatusDatabaseTest, ChangesAreStoredAndReadBack) {
    for (int number = 1; number <= 9; ++number) {
        ASSERT_TRUE(Status()->UpdateInfo(number, At("2024-05-01 10:00:0" + std::to_string(number)), number % 2 == 1));
    }
    ASSERT_TRUE(Status()->UpdateInfo(3, At("2024-05-01 10:05:00"), false));
    const std::string expected =
        "1|2024-05-01 10:00:01|1\n2|2024-05-01 10:00:02|0\n3|2024-05-01 10:05:00|0\n4|2024-05-01 10:00:04|0\n"
        "5|2024-05-01 10:00:05|1\n6|2024-05-01 10:00:06|0\n7|2024-05-01 10:00:07|1\n8|2024-05-01 10:00:08|0\n"
        "9|2024-05-01 10:00:09|1\n";
    EXPECT_EQ(Stored(), expected);
    EXPECT_EQ(Texts(Status()->GetStatusDataList()), expected);
    EXPECT_EQ(Status()->GetStatusDataList()[0]->ToString(),
              "ContactInputStatusData [no =1, date =2024-05-01 10:00:01, di_available =1]");

    // Inputs above 9 have no row.
    EXPECT_TRUE(Status()->UpdateInfo(12, At("2024-05-01 11:00:00"), true));
    EXPECT_EQ(Stored(), expected);

    // A new instance reads the file back.
    ContactInputStatusDatabase::ResetInstanceForTest();
    Status()->UpdateStatusData();
    EXPECT_EQ(Texts(Status()->GetStatusDataList()), expected);
}

TEST_F(ContactInputStatusDatabaseTest, ClearingEmptiesEveryRowAndKeepsThem) {
    ASSERT_TRUE(Status()->UpdateInfo(1, At("2024-05-01 23:59:00"), true));
    ASSERT_TRUE(Status()->UpdateInfo(9, At("2024-05-01 23:59:30"), false));
    const ContactInputStatusDatabase::StatusDataList before = Status()->GetStatusDataList();
    Status()->ClearAllData();
    EXPECT_EQ(Stored(), kNineEmptyRows);
    EXPECT_EQ(Texts(Status()->GetStatusDataList()), kNineEmptyRows);
    // A list handed out before is never changed by a reload.
    EXPECT_EQ(before[0]->date, "2024-05-01 23:59:00");
    EXPECT_EQ(before[8]->di_available, "0");
}

// A file that lost rows gets them back, empty, when its session opens; the
// rows present keep their content.
TEST_F(ContactInputStatusDatabaseTest, MissingRowsAreRefilled) {
    FileUtil::CreateDirectory(FileUtil::GetInstance()->GetContactInputStatusDbDirPath(), true);
    SqliteShell(File(),
                "CREATE TABLE contact_input_status (no INTEGER, date VARCHAR(19), di_available VARCHAR(1), "
                "PRIMARY KEY(no));"
                "INSERT INTO contact_input_status VALUES (2, '2024-05-01 08:00:00', '1');"
                "INSERT INTO contact_input_status VALUES (7, '2024-05-01 08:30:00', '0');");
    Status()->UpdateStatusData();
    const std::string expected = "1||\n2|2024-05-01 08:00:00|1\n3||\n4||\n5||\n6||\n7|2024-05-01 08:30:00|0\n8||\n9||\n";
    EXPECT_EQ(Stored(), expected);
    EXPECT_EQ(Texts(Status()->GetStatusDataList()), expected);
}

TEST_F(ContactInputStatusDatabaseTest, WithWritesSwitchedOffTheListKeepsItsContent) {
    ASSERT_TRUE(Status()->UpdateInfo(4, At("2024-05-01 10:00:00"), true));
    LogCapture capture;
    FileUtil::GetInstance()->SetDbWriteEnable(false);
    EXPECT_FALSE(Status()->UpdateInfo(4, At("2024-05-01 10:01:00"), false));
    Status()->ClearAllData();
    Status()->UpdateStatusData();
    EXPECT_EQ(Status()->GetStatusDataList()[3]->di_available, "1");
    FileUtil::GetInstance()->SetDbWriteEnable(true);
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[E] CIStDb UpdateInfo DB Acs err."), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[E] CIStDb ClearAllData DB Acs err."), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[E] CIStDb UpdateStatusData DB Acs err."), 1u) << log;
    EXPECT_EQ(SqliteShell(File(), "SELECT date, di_available FROM contact_input_status WHERE no = 4;"),
              "2024-05-01 10:00:00|1\n");
    EXPECT_EQ(faults_.ReportedCount(), 0u);
}

// After an open, eleven further opens reuse the session and the twelfth
// opens it again; an update opens once and once more for its reload.
TEST_F(ContactInputStatusDatabaseTest, TheSessionIsReusedElevenTimes) {
    Status()->UpdateStatusData();
    DatabaseSession& session = Status()->SessionForTest();
    EXPECT_EQ(session.ReuseCount(), 0);
    ASSERT_TRUE(Status()->UpdateInfo(1, At("2024-05-01 10:00:00"), true));
    EXPECT_EQ(session.ReuseCount(), 2);
    for (int call = 3; call <= 11; ++call) Status()->UpdateStatusData();
    EXPECT_EQ(session.ReuseCount(), 11);
    Status()->UpdateStatusData();
    EXPECT_EQ(session.ReuseCount(), 0);
}

// A file that is no database fails with the F line; once it is gone the next
// call makes a fresh file instead of failing on the old session.
TEST_F(ContactInputStatusDatabaseTest, AFailedOpenIsTriedAgainAtTheNextCall) {
    root_.WriteFile(File(), std::string(2048, 'z'));
    LogCapture capture;
    EXPECT_FALSE(Status()->UpdateInfo(1, At("2024-05-01 10:00:00"), true));
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[F] CIStDb InitDataBaseFile create DB err [Corrupt image"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[E] CIStDb UpdateInfo DB Acs err."), 1u) << log;
    FileUtil::RemoveFile(File(), false);
    EXPECT_TRUE(Status()->UpdateInfo(1, At("2024-05-01 10:00:00"), true));
    EXPECT_EQ(Texts(Status()->GetStatusDataList()).substr(0, 24), "1|2024-05-01 10:00:00|1\n");
}

}  // namespace
}  // namespace orvf
