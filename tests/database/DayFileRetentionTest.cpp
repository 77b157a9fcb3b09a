// The retention rule applied to a folder of real day files: which names are
// day files, what a file holds (sent rows, unsent rows, nothing readable),
// and what goes when the medium is short of space, with the lines logged.

#include "database/DayFileRetention.h"

#include <gtest/gtest.h>

#include <Poco/Data/SQLite/Connector.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/TimeStamp.h"
#include "settings/LoggerSettingXmlManager.h"
#include "support/LogCapture.h"
#include "support/SqliteShell.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

// A medium whose room the test sets.
class FixedSpace : public FreeSpaceProbe {
public:
    explicit FixedSpace(std::uint64_t bytes) : bytes_(bytes) {}
    std::uint64_t FreeBytes(const std::string&) override { return bytes_; }

private:
    std::uint64_t bytes_;
};

DayFileRetention::Layout Layout() {
    DayFileRetention::Layout layout;
    layout.tag = "Probe";
    layout.pattern = "measurement_log_([0-9]{8})_?([0-9])?\\.db";
    layout.table = "t";
    layout.sent_column = "sent";
    layout.readable = "IFNULL(k, '') <> ''";
    return layout;
}

class DayFileRetentionTest : public ::testing::Test {
protected:
    void SetUp() override {
        Poco::Data::SQLite::Connector::registerConnector();
        LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "0");
        Clock::Set(TimeStamp::ParseDateTime("2024-05-01 12:00:00")->GetTimestamp());
        FileUtil::CreateDirectory(Folder(), true);
    }
    void TearDown() override {
        Clock::Reset();
        Poco::Data::SQLite::Connector::unregisterConnector();
    }

    std::string Folder() const { return root_.Path() + "/days"; }
    std::string File(const std::string& date) const { return Folder() + "/measurement_log_" + date + ".db"; }

    // A day file with rows of these sent flags, in this order ('1' sent,
    // '0' unsent, 'x' an unsent row without its key).
    void Day(const std::string& date, const std::string& flags, int padding = 0) const {
        std::string sql = "CREATE TABLE t (k TEXT, sent BOOLEAN DEFAULT 0, pad BLOB);";
        for (std::size_t i = 0; i < flags.size(); ++i) {
            sql += "INSERT INTO t VALUES (" + std::string(flags[i] == 'x' ? "''" : "'k" + std::to_string(i) + "'") +
                   ", " + (flags[i] == '1' ? "1" : "0") + ", zeroblob(" + std::to_string(padding) + "));";
        }
        SqliteShell(File(date), sql);
    }

    std::vector<std::string> Left() const {
        std::vector<std::string> names = FileUtil::ListFiles(Folder());
        std::sort(names.begin(), names.end());
        return names;
    }

    TestRoot root_;
};

// Names: the file dated 90 days back goes, the next stays; numbered files
// go with their date; names without a date, or whose digits name none, stay.
TEST_F(DayFileRetentionTest, DayFileNamesAndTheirDates) {
    Clock::Set(TimeStamp::ParseDateTime("2024-04-10 12:00:00")->GetTimestamp());
    for (const char* name : {"measurement_log_20240111.db", "measurement_log_20240112.db",
                             "measurement_log_20240110_2.db", "measurement_log_notadate.db",
                             "measurement_log_20241399.db", "other.txt"}) {
        root_.WriteFile(Folder() + "/" + name, "x");
    }
    DayFileRetention retention(Layout(), RetentionRule::WholeDays(90));
    retention.SetFreeSpaceProbe(std::make_shared<FixedSpace>(1ULL << 40));
    LogCapture capture;
    retention.Run(Folder(), nullptr);
    const std::string log = capture.Finish();
    EXPECT_EQ(Left(), (std::vector<std::string>{"measurement_log_20240112.db", "measurement_log_20241399.db",
                                                "measurement_log_notadate.db", "other.txt"}));
    EXPECT_EQ(LogCapture::Count(log, "[D] Probe Del DB [" + Folder() + "/measurement_log_20240111.db]"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "Del DB ["), 2u) << log;
}

// What a file holds decides: sent rows judge the age, unsent rows keep
// their file, rows the upload never reads keep nothing.
TEST_F(DayFileRetentionTest, UnsentRowsKeepTheirFileAndSentRowsSetTheDate) {
    Day("20231201", "1111");  // sent, past the newest sent date's 90 days
    Day("20231202", "1101");  // one unsent row
    Day("20231130", "11x1");  // an unsent row without its key
    Day("20240101", "0000");  // nothing sent
    Day("20240301", "1110");  // the newest date holding sent rows: its first row is sent
    Day("20240401", "0000");
    Day("20250101", "1111");  // a wrong clock's, sent, dated after now: does not count
    std::vector<std::string> closed;
    DayFileRetention retention(Layout(), RetentionRule::WholeDays(90));
    retention.SetFreeSpaceProbe(std::make_shared<FixedSpace>(1ULL << 40));
    retention.Run(Folder(), [&](const std::string& path) { closed.push_back(path); });
    // 90 days back from 2024-03-01 is 2023-12-03.
    EXPECT_EQ(Left(), (std::vector<std::string>{"measurement_log_20231202.db", "measurement_log_20240101.db",
                                                "measurement_log_20240301.db", "measurement_log_20240401.db",
                                                "measurement_log_20250101.db"}));
    EXPECT_EQ(closed, (std::vector<std::string>{File("20231130"), File("20231201")}));
}

// Short of space: the oldest go first, unsent rows or not, each named with
// its unsent rows, until the medium has room for a day like its largest;
// the newest date and today stay.
TEST_F(DayFileRetentionTest, ShortOfSpaceTheOldestGoFirst) {
    Day("20240101", "0000", 4096);
    Day("20240102", "1111", 4096);
    Day("20240103", "1100", 4096);
    Day("20240501", "0000", 4096);
    Day("20250101", "0000", 4096);
    const std::uint64_t largest = FileUtil::GetFileSize(File("20240101"));
    DayFileRetention retention(Layout(), RetentionRule::WholeDays(90));
    // Two files short of the reserve (one MiB at least, or the largest).
    const std::uint64_t reserve = std::max<std::uint64_t>(DayFileRetention::kMinReserveBytes, largest);
    retention.SetFreeSpaceProbe(std::make_shared<FixedSpace>(reserve - 2 * largest + 1));
    LogCapture capture;
    retention.Run(Folder(), nullptr);
    std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[W] Probe Del DB for space [" + File("20240101") + "] unsent rows [4]"), 1u)
        << log;
    EXPECT_EQ(LogCapture::Count(log, "[W] Probe Del DB for space [" + File("20240102") + "] unsent rows [0]"), 1u)
        << log;
    EXPECT_EQ(Left(), (std::vector<std::string>{"measurement_log_20240103.db", "measurement_log_20240501.db",
                                                "measurement_log_20250101.db"}));

    // Still short: the next oldest goes; then nothing old is left, a line
    // says so, and nothing more goes.
    EXPECT_TRUE(retention.MakeRoom(Folder(), nullptr, false));
    LogCapture again;
    EXPECT_FALSE(retention.MakeRoom(Folder(), nullptr, true));
    log = again.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[W] Probe DB space short, no old file to delete. [" + Folder() + "]"), 1u)
        << log;
    EXPECT_EQ(Left(), (std::vector<std::string>{"measurement_log_20240501.db", "measurement_log_20250101.db"}));
}

// With room enough nothing goes for space; after a write that failed for
// want of room the oldest one goes all the same.
TEST_F(DayFileRetentionTest, AFailedWriteMakesRoomEvenWhenTheMediumSaysItHasSome) {
    Day("20240101", "1111");
    Day("20240102", "0000");
    Day("20240501", "0000");
    DayFileRetention retention(Layout(), RetentionRule::WholeDays(90));
    retention.SetFreeSpaceProbe(std::make_shared<FixedSpace>(1ULL << 40));
    EXPECT_FALSE(retention.MakeRoom(Folder(), nullptr, false));
    EXPECT_EQ(Left().size(), 3u);
    EXPECT_TRUE(retention.MakeRoom(Folder(), nullptr, true));
    EXPECT_EQ(Left(), (std::vector<std::string>{"measurement_log_20240102.db", "measurement_log_20240501.db"}));
}

}  // namespace
}  // namespace orvf
