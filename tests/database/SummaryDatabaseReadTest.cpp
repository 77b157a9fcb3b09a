// The upload side of the summary database on real day files: the unsent
// read with its budget of whole time groups and its cap of 5000 rows, the
// numbering of the records, the exact sent marks (no row marked that the
// upload did not return), the range reads and the range test, and reads of
// files that fail.

#include <gtest/gtest.h>

#include <Poco/AutoPtr.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>

#include <limits>
#include <string>
#include <vector>

#include "support/FaultRecorder.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"
#include "tests/database/SummaryTestSupport.h"
#include "message/SummaryRecordElement.h"

namespace orvf {
namespace {

using namespace summary_test;
using Records = SummaryDatabaseBase::RecordList;

// One record as the server reads it: commonid@t#x=value.
std::string Show(const SummaryRecordElement& record) {
    return record.CommonId() + "@" + record.Time().ToDateTimeString() + "#" + std::to_string(record.Index()) + "=" +
           record.Text();
}

std::vector<std::string> Show(const Records& records) {
    std::vector<std::string> shown;
    for (const auto& record : records) shown.push_back(Show(*record));
    return shown;
}

class SummaryDatabaseReadTest : public SummaryTest {
protected:
    FaultRecorder faults_;

    SummaryDatabaseReadTest() : SummaryTest("2024-05-01 09:00:00") {}

    // Writes the cached rows.
    static void Flush(const std::string& time) { ASSERT_TRUE(Db()->WriteCacheLogDat(At(time))); }

    static std::unique_ptr<TimeStamp> Unsent(const std::string& from, const std::string& to,
                                             const std::string& backlog_start, int budget, Records& records) {
        return Db()->GetSummaryDataFromDateAndNotSent(*At(from), *At(to), *At(backlog_start), budget, records);
    }

    static int UnsentIn(const std::string& date) { return CountRows(CardFile(DayName(date)), "sent = 0"); }

};

// The budget's case of three older groups of 3000 rows: two groups are
// counted (6000, over the budget by the last one), the third waits; the
// list stops at 5000, and marking what the upload returned leaves every
// other row unsent: those over the cap, the third group, and a row written
// while the records were with the server.
TEST_F(SummaryDatabaseReadTest, BudgetInWholeGroupsCapAt5000AndOnlyReturnedRowsMarked) {
    AddRows("2024-05-01 10:00:00", 75, 40);
    AddRows("2024-05-01 10:05:00", 75, 40);
    AddRows("2024-05-01 10:10:00", 75, 40);
    AddRows("2024-05-01 10:15:00", 2, 1);
    Flush("2024-05-01 10:15:00");

    LogCapture capture;
    Records records;
    const auto last = Unsent("2024-05-01 10:15:00", "2024-05-01 10:30:00", "2024-05-01 00:00:00", 5000, records);
    const std::string log = capture.Finish();
    EXPECT_EQ(*last, *At("2024-05-01 10:05:00"));
    ASSERT_EQ(records.size(), SummaryDatabaseBase::kMaxUploadRows);
    EXPECT_EQ(LogCapture::Count(log, "[D] SummDB data insert stop max data"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[D] SummDB total cnt of send dat[5000]"), 1u) << log;
    // By commonId, then time; numbered within each commonId.
    EXPECT_EQ(Show(*records[0]), "010101v01@2024-05-01 10:00:00#1=1001");
    EXPECT_EQ(Show(*records[1]), "010101v01@2024-05-01 10:05:00#2=1001");
    EXPECT_EQ(Show(*records[2]), "010101v01@2024-05-01 10:15:00#3=1001");
    EXPECT_EQ(Show(*records[3]), "010101v02@2024-05-01 10:00:00#1=1002");
    for (const auto& record : records) ASSERT_NE(record->Time(), *At("2024-05-01 10:10:00"));

    // Written during the exchange, inside the window.
    AddRows("2024-05-01 10:20:00", 1, 1);
    Flush("2024-05-01 10:20:00");
    EXPECT_EQ(Db()->UdSummDatInSent(records), 5000u);
    EXPECT_EQ(UnsentIn("20240501"), 9002 + 1 - 5000);
    EXPECT_EQ(CountRows(CardFile(DayName("20240501")), "sent = 0 AND time = '2024-05-01 10:10:00'"), 3000);
    EXPECT_EQ(CountRows(CardFile(DayName("20240501")), "sent = 0 AND time = '2024-05-01 10:20:00'"), 1);

    // Marking the same records again finds them; nothing else turns sent.
    EXPECT_EQ(Db()->UdSummDatInSent(records), 5000u);
    EXPECT_EQ(UnsentIn("20240501"), 4003);
}

// Older groups are taken oldest first while the budget lasts, whole; sent
// rows and rows before the backlog start count for nothing.
TEST_F(SummaryDatabaseReadTest, TheBudgetCountsWholeGroupsOfUnsentRows) {
    AddRows("2024-05-01 09:55:00", 2, 5);  // before the backlog start
    AddRows("2024-05-01 10:00:00", 2, 5);
    AddRows("2024-05-01 10:05:00", 2, 5);
    AddRows("2024-05-01 10:10:00", 2, 5);
    AddRows("2024-05-01 10:15:00", 1, 3);  // the window
    Flush("2024-05-01 10:15:00");
    Records sent;
    Db()->GetSummaryDataFromDate(*At("2024-05-01 10:05:00"), *At("2024-05-01 10:05:00"), sent);
    sent.resize(4);
    ASSERT_EQ(Db()->UdSummDatInSent(sent), 4u);  // 10:05 keeps 6 unsent rows

    struct Case {
        int budget;
        const char* last;
        std::size_t records;
    };
    const Case cases[] = {
        // None: the backlog start comes back, and the rows of that very
        // instant are read with the window.
        {0, "2024-05-01 10:00:00", 3 + 10},
        {1, "2024-05-01 10:00:00", 3 + 10},   // one group, although over the budget
        {10, "2024-05-01 10:00:00", 3 + 10},  // exactly used up
        {11, "2024-05-01 10:05:00", 3 + 16},  // the group with sent rows counts 6
        {16, "2024-05-01 10:05:00", 3 + 16},
        {17, "2024-05-01 10:10:00", 3 + 26},
        {5000, "2024-05-01 10:10:00", 3 + 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budget);
        Records records;
        const auto last = Unsent("2024-05-01 10:15:00", "2024-05-01 10:20:00", "2024-05-01 10:00:00", c.budget, records);
        EXPECT_EQ(last->ToDateTimeString(), c.last);
        EXPECT_EQ(records.size(), c.records);
        for (const auto& record : records) EXPECT_GE(record->Time(), *At("2024-05-01 10:00:00"));
    }
}

TEST_F(SummaryDatabaseReadTest, WithoutOlderUnsentRowsTheBacklogStartComesBack) {
    AddRows("2024-05-01 10:15:00", 1, 2);
    Flush("2024-05-01 10:15:00");
    Records records;
    const auto last = Unsent("2024-05-01 10:15:00", "2024-05-01 10:20:00", "2024-04-29 00:00:00", 5000, records);
    EXPECT_EQ(*last, *At("2024-04-29 00:00:00"));
    EXPECT_EQ(Show(records), (std::vector<std::string>{"010101v01@2024-05-01 10:15:00#1=1001",
                                                       "010101v02@2024-05-01 10:15:00#1=1002"}));
    // The dates without files were opened, and so made.
    EXPECT_EQ(Names(CardFolder()), (std::vector<std::string>{DayName("20240429"), DayName("20240430"),
                                                             DayName("20240501")}));
}

// The numbering goes on across files while the commonId stays.
TEST_F(SummaryDatabaseReadTest, NumberingRestartsPerCommonIdAndContinuesAcrossFiles) {
    AddRows("2024-05-01 23:55:00", 1, 2);
    AddRows("2024-05-02 00:00:00", 1, 1);
    Flush("2024-05-02 00:00:00");
    Records records;
    Unsent("2024-05-01 23:50:00", "2024-05-02 00:10:00", "2024-05-01 23:50:00", 5000, records);
    EXPECT_EQ(Show(records), (std::vector<std::string>{"010101v01@2024-05-01 23:55:00#1=1001",
                                                       "010101v02@2024-05-01 23:55:00#1=1002",
                                                       "010101v01@2024-05-02 00:00:00#1=1001"}));
    // v02 ended the first file, so v01 starts again at 1; a file that starts
    // with the commonId the last one ended with goes on counting.
    Records more;
    AddRows("2024-05-02 23:55:00", 1, 1);
    AddRows("2024-05-03 00:00:00", 1, 1);
    Flush("2024-05-03 00:00:00");
    Unsent("2024-05-02 23:50:00", "2024-05-03 00:10:00", "2024-05-02 23:50:00", 5000, more);
    EXPECT_EQ(Show(more), (std::vector<std::string>{"010101v01@2024-05-02 23:55:00#1=1001",
                                                    "010101v01@2024-05-03 00:00:00#2=1001"}));
}

TEST_F(SummaryDatabaseReadTest, RangeReadsOfOneValueOrOfAll) {
    AddRows("2024-05-01 23:55:00", 2, 2);
    AddRows("2024-05-02 00:05:00", 2, 2);
    Flush("2024-05-02 00:05:00");
    Records one;
    Db()->GetSummaryDataFromDateAndId(*At("2024-05-01 00:00:00"), *At("2024-05-02 23:59:59"), "010201v02", one);
    EXPECT_EQ(Show(one), (std::vector<std::string>{"010201v02@2024-05-01 23:55:00#1=2002",
                                                   "010201v02@2024-05-02 00:05:00#2=2002"}));
    // An empty commonId reads every row, numbered over the call; the list is
    // appended to, never cleared.
    Db()->GetSummaryDataFromDateAndId(*At("2024-05-01 23:55:00"), *At("2024-05-02 00:00:00"), "", one);
    ASSERT_EQ(one.size(), 6u);
    EXPECT_EQ(Show(*one[2]), "010101v01@2024-05-01 23:55:00#1=1001");
    EXPECT_EQ(Show(*one[5]), "010201v02@2024-05-01 23:55:00#4=2002");
    Records all;
    Db()->GetSummaryDataFromDate(*At("2024-05-01 00:00:00"), *At("2024-05-02 23:59:59"), all);
    EXPECT_EQ(all.size(), 8u);
    EXPECT_EQ(all.back()->Index(), 8);
}

TEST_F(SummaryDatabaseReadTest, RangeTestNeedsNoFile) {
    EXPECT_TRUE(Db()->HasSummaryData(*At("2024-05-01 10:00:00"), *At("2024-05-01 09:00:00")));
    EXPECT_TRUE(Db()->HasSummaryData(*At("2024-05-01 10:00:00"), *At("2024-05-03 09:00:00")));
    EXPECT_FALSE(Db()->HasSummaryData(*At("2024-05-02 00:00:00"), *At("2024-05-01 23:59:59")));
    EXPECT_TRUE(Names(CardFolder()).empty());
}

// A record carries the value cut toward zero within 32 bits, the scale as
// two digits; a row whose time is no time gives no record.
TEST_F(SummaryDatabaseReadTest, RowsAsRecords) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {{2.9, "2"}, {-2.9, "-2"}, {1e12, "2147483647"}, {-1e12, "-2147483648"},
                          {std::numeric_limits<double>::quiet_NaN(), "0"}};
    for (const Case& c : cases) {
        MeasurementLogDataInfo row;
        row.commonId = "010101v01";
        row.time = "2024-05-01 10:00:00";
        row.value = c.value;
        row.scale = 3;
        row.fs = -1;
        const auto record = row.ToSummaryRecordElement(7);
        ASSERT_NE(record, nullptr);
        Poco::AutoPtr<Poco::XML::Document> document = new Poco::XML::Document;
        const auto element = record->ToElement(document);
        EXPECT_EQ(element->innerText(), c.text);
        EXPECT_EQ(element->getAttribute("sc"), "03");
        EXPECT_EQ(element->getAttribute("fs"), "-1");
        EXPECT_EQ(element->getAttribute("x"), "7");
        EXPECT_EQ(element->getAttribute("t"), "20240501100000");
    }
    MeasurementLogDataInfo row;
    row.time = "2024-05-01T10:00:00";
    EXPECT_EQ(row.ToSummaryRecordElement(1), nullptr);
}

// A file that fails a read is logged (no system error), its date moves to
// the next numbered file, and the other files are read.
TEST_F(SummaryDatabaseReadTest, AFailingFileIsSkippedAndItsDateMovesOn) {
    AddRows("2024-05-02 10:00:00", 1, 1);
    Flush("2024-05-02 10:00:00");
    WriteFile(CardFile(DayName("20240501")), std::string(2048, 'z'));
    LogCapture capture;
    Records records;
    // The open of the garbage file fails and skips it.
    Unsent("2024-05-01 00:00:00", "2024-05-02 23:00:00", "2024-05-01 00:00:00", 5000, records);
    EXPECT_EQ(records.size(), 1u);
    // A table that cannot be read fails the statement.
    Sqlite(CardFile(DayName("20240503")), "CREATE TABLE measurement_log (x);");
    Records none;
    Db()->GetSummaryDataFromDate(*At("2024-05-03 00:00:00"), *At("2024-05-03 23:00:00"), none);
    const std::string log = capture.Finish();
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(LogCapture::Count(log, "[E] SummDB GetSummaryDataFromDate DB err. ["), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "] file:" + CardFile(DayName("20240503"))), 1u) << log;
    EXPECT_TRUE(FileUtil::Exists(CardFile("measurement_log_20240503_1.db")));
    EXPECT_EQ(Db()->GetDataBaseFilePath(*At("2024-05-03 00:00:00")), CardFile("measurement_log_20240503_1.db"));
}

// One failed write moves the date's writing to its numbered file: the
// unsent read takes the rows of both files, oldest file first, and the
// marks reach each row in its own file; the range read sees both too.
TEST_F(SummaryDatabaseReadTest, AfterOneFailedWriteEveryFileOfTheDateIsReadAndMarked) {
    AddRows("2024-05-01 10:00:00", 2, 3);
    Flush("2024-05-01 10:00:00");
    AddRows("2024-05-01 10:05:00", 2, 3);
    FailOneWrite("2024-05-01 10:05:00");
    Flush("2024-05-01 10:05:00");
    const std::string plain = CardFile(DayName("20240501"));
    const std::string numbered = CardFile("measurement_log_20240501_1.db");
    ASSERT_EQ(CountRows(plain), 6);
    ASSERT_EQ(CountRows(numbered), 6);

    Records records;
    bool whole = false;
    Db()->GetSummaryDataFromDateAndNotSent(*At("2024-05-01 10:05:00"), *At("2024-05-01 10:30:00"),
                                           *At("2024-05-01 00:00:00"), 5000, records, &whole);
    EXPECT_TRUE(whole);
    ASSERT_EQ(records.size(), 12u);
    EXPECT_EQ(Show(*records[0]), "010101v01@2024-05-01 10:00:00#1=1001");
    EXPECT_EQ(Show(*records[6]), "010101v01@2024-05-01 10:05:00#1=1001");
    EXPECT_EQ(Db()->UdSummDatInSent(records), 12u);
    EXPECT_EQ(CountRows(plain, "sent = 0"), 0);
    EXPECT_EQ(CountRows(numbered, "sent = 0"), 0);

    Records range;
    Db()->GetSummaryDataFromDateAndId(*At("2024-05-01 00:00:00"), *At("2024-05-01 23:59:59"), "010101v01", range);
    EXPECT_EQ(Show(range), (std::vector<std::string>{"010101v01@2024-05-01 10:00:00#1=1001",
                                                     "010101v01@2024-05-01 10:05:00#2=1001"}));
}

// An older file of the date that cannot be opened is left out of the read
// (and said so), its rows are never marked, and the next read takes them.
TEST_F(SummaryDatabaseReadTest, RowsOfAFileThatCannotBeOpenedStayForTheNextRead) {
    AddRows("2024-05-01 10:00:00", 2, 3);
    Flush("2024-05-01 10:00:00");
    AddRows("2024-05-01 10:05:00", 2, 3);
    FailOneWrite("2024-05-01 10:05:00");
    Flush("2024-05-01 10:05:00");
    const std::string plain = CardFile(DayName("20240501"));

    UnopenableFile broken(plain);
    Records first;
    bool whole = true;
    Db()->GetSummaryDataFromDateAndNotSent(*At("2024-05-01 10:05:00"), *At("2024-05-01 10:30:00"),
                                           *At("2024-05-01 00:00:00"), 5000, first, &whole);
    EXPECT_FALSE(whole);
    ASSERT_EQ(first.size(), 6u);
    EXPECT_EQ(Db()->UdSummDatInSent(first), 6u);
    // The broken older file is no reason to move the writing on.
    EXPECT_EQ(Db()->GetDataBaseFilePath(*At("2024-05-01 10:05:00")), CardFile("measurement_log_20240501_1.db"));
    broken.Restore();
    EXPECT_EQ(CountRows(plain, "sent = 0"), 6);

    Records second;
    Db()->GetSummaryDataFromDateAndNotSent(*At("2024-05-01 10:30:00"), *At("2024-05-01 10:35:00"),
                                           *At("2024-05-01 00:00:00"), 5000, second, &whole);
    EXPECT_TRUE(whole);
    ASSERT_EQ(second.size(), 6u);
    EXPECT_EQ(Show(*second[0]), "010101v01@2024-05-01 10:00:00#1=1001");
    EXPECT_EQ(Db()->UdSummDatInSent(second), 6u);
    EXPECT_EQ(CountRows(plain, "sent = 0"), 0);
}

TEST_F(SummaryDatabaseReadTest, WithWritesSwitchedOffNothingIsReadOrMarked) {
    AddRows("2024-05-01 10:00:00", 1, 2);
    Flush("2024-05-01 10:00:00");
    Records records;
    Db()->GetSummaryDataFromDate(*At("2024-05-01 00:00:00"), *At("2024-05-01 23:00:00"), records);
    ASSERT_EQ(records.size(), 2u);
    FileUtil::GetInstance()->SetDbWriteEnable(false);
    Records none;
    Unsent("2024-05-01 00:00:00", "2024-05-01 23:00:00", "2024-05-01 00:00:00", 5000, none);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(Db()->UdSummDatInSent(records), 0u);
    FileUtil::GetInstance()->SetDbWriteEnable(true);
    EXPECT_EQ(UnsentIn("20240501"), 2);
    EXPECT_EQ(Db()->UdSummDatInSent(records), 2u);
    EXPECT_EQ(UnsentIn("20240501"), 0);
    EXPECT_EQ(faults_.ReportedCount(), 0u);
}

}  // namespace
}  // namespace orvf
