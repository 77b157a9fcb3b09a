// Wrong clocks against every database that is uploaded (the summary, the
// status log, the output-control and relay histories and the day-file
// output-control history): one table of clock paths, each run against each
// database through the settable clock. Rows are written unsent along the
// path, the daemon starts (its retention runs) and the summary cycle passes
// midnights under the wrong time; once the clock is right, every row written
// is read as unsent and sent exactly once.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "database/OCHistoryDatabase.h"
#include "database/ORHistoryDatabase.h"
#include "database/OutputControlHistoryDatabase.h"
#include "database/StatusLogDataBase.h"
#include "database/SummaryDatabase.h"
#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/TimeStamp.h"
#include "message/SummaryRecordElement.h"
#include "settings/LoggerSettingXmlManager.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

std::unique_ptr<TimeStamp> At(const std::string& text) { return TimeStamp::ParseDateTime(text); }
std::string NowText() { return TimeStamp(Clock::Now()).ToDateTimeString(); }

// One database as the paths drive it.
struct Store {
    std::string name;
    // Commits one unsent row (the n-th) at the clock's time, the way its
    // writer does; the summary's is a whole summary cycle.
    std::function<void(int n)> write;
    // What a start of the daemon does to the database (its retention).
    std::function<void()> start;
    // Reads the unsent rows (of the dates given, where the database reads
    // by date), marks them sent and answers their keys.
    std::function<std::vector<std::string>(const std::set<std::string>& dates)> send;
};

std::pair<std::unique_ptr<TimeStamp>, std::unique_ptr<TimeStamp>> DayOf(const std::string& date) {
    return {At(date + " 00:00:00"), At(date + " 23:59:59")};
}

// The day-file output-control history has no singleton: the test's own.
std::unique_ptr<OutputControlHistoryDatabase>& DayHistory() {
    static std::unique_ptr<OutputControlHistoryDatabase> history;
    return history;
}

std::vector<Store> Stores() {
    return {
        {"Summary",
         [](int n) {
             const auto now = TimeStamp::Now();
             SummaryDatabase* db = SummaryDatabase::GetInstance();
             db->StartSumm(std::make_unique<TimeStamp>(*now));
             db->AddCacheLogDat(*now, "0101", "01", n, "v" + std::to_string(n), 2, 0, 1);
             db->EndSumm(std::make_unique<TimeStamp>(*now), true);
         },
         [] {
             SummaryDatabase::ResetInstanceForTest();
             SummaryDatabase::GetInstance()->DeleteOldDataBaseFile();
         },
         [](const std::set<std::string>& dates) {
             std::vector<std::string> keys;
             for (const std::string& date : dates) {
                 const auto day = DayOf(date);
                 SummaryDatabaseBase::RecordList records;
                 SummaryDatabase::GetInstance()->GetSummaryDataFromDateAndNotSent(*day.first, *day.second, *day.first,
                                                                                  1000000, records);
                 for (const auto& record : records) {
                     keys.push_back(record->CommonId() + "@" + record->Time().ToDateTimeString());
                 }
                 EXPECT_EQ(SummaryDatabase::GetInstance()->UdSummDatInSent(records), records.size());
             }
             return keys;
         }},
        {"StatusLog",
         [](int n) {
             const auto now = TimeStamp::Now();
             ASSERT_TRUE(StatusLogDataBase::GetInstance()->InsertStatusLog(now.get(), "1", "0102",
                                                                           "E" + std::to_string(n), "", "", ""));
         },
         [] {
             StatusLogDataBase::ResetInstanceForTest();
             StatusLogDataBase::GetInstance()->DeleteOldDataBaseFile();
         },
         [](const std::set<std::string>& dates) {
             std::vector<std::string> keys;
             for (const std::string& date : dates) {
                 const auto day = DayOf(date);
                 StatusLogDataBase::RowList rows;
                 StatusLogDataBase::GetInstance()->GetUnsentDataFromDateList(*day.first, *day.second, rows);
                 for (const auto& row : rows) keys.push_back(row->errorCode + "@" + row->time);
                 EXPECT_EQ(StatusLogDataBase::GetInstance()->UdRecordsInSent(rows), rows.size());
             }
             return keys;
         }},
        {"OutputControlHistory",
         [](int n) {
             auto row = std::make_shared<OutputControlHistoryData>();
             row->date = NowText();
             row->rate = n % 100;
             ASSERT_TRUE(OCHistoryDatabase::GetInstance()->InsertOutputControlHistory({row}));
         },
         [] {
             OCHistoryDatabase::ResetInstanceForTest();
             OCHistoryDatabase::GetInstance();
         },
         [](const std::set<std::string>&) {
             OCHistoryDatabase::RowList rows;
             OCHistoryDatabase::GetInstance()->SelectOutputControlHistorySentFlagFalse(rows);
             std::vector<std::string> keys;
             for (const auto& row : rows) keys.push_back(std::to_string(row->rate) + "@" + row->date);
             if (!rows.empty()) {
                 EXPECT_TRUE(OCHistoryDatabase::GetInstance()->UpdateSentFlag(rows, true));
             }
             return keys;
         }},
        {"RelayHistory",
         [](int) {
             auto row = std::make_shared<OvgrRprHistoryData>();
             row->error_date = NowText();
             row->error_type = ORHistoryDatabase::kTypeOvgr;
             ASSERT_TRUE(ORHistoryDatabase::GetInstance()->InsertOvgrRprHistory({row}));
         },
         [] {
             ORHistoryDatabase::ResetInstanceForTest();
             ORHistoryDatabase::GetInstance();
         },
         [](const std::set<std::string>&) {
             ORHistoryDatabase::RowList rows;
             ORHistoryDatabase::GetInstance()->SelectOvgrRprHistorySentFlagFalse(rows);
             std::vector<std::string> keys;
             for (const auto& row : rows) keys.push_back(row->error_date);
             if (!rows.empty()) {
                 EXPECT_TRUE(ORHistoryDatabase::GetInstance()->UpdateSentFlag(rows, true));
             }
             return keys;
         }},
        {"DayFileOutputControlHistory",
         [](int n) { ASSERT_TRUE(DayHistory()->InsertHisDat(*TimeStamp::Now(), n, false)); },
         [] {
             DayHistory() = std::make_unique<OutputControlHistoryDatabase>();
             DayHistory()->DeleteOldDataBaseFile();
         },
         [](const std::set<std::string>& dates) {
             std::vector<std::string> keys;
             for (const std::string& date : dates) {
                 const auto day = DayOf(date);
                 OutputControlHistoryDatabase::RowList unsent;
                 for (const auto& row : DayHistory()->GetOCtlHisDBFromDate(*day.first, *day.second)) {
                     if (!row.sent) unsent.push_back(row);
                 }
                 for (const auto& row : unsent) {
                     keys.push_back(std::to_string(row.controlRate) + "@" + row.time.ToDateTimeString());
                 }
                 if (!unsent.empty()) {
                     EXPECT_TRUE(DayHistory()->UdHisDat(unsent));
                 }
             }
             return keys;
         }},
    };
}

// One step of a clock path: set the clock, then write a row, start the
// daemon (its retention runs), upload the unsent rows, or several of these.
struct Step {
    std::string clock;
    bool start = false;
    bool write = true;
    bool send = false;
};

struct ClockPath {
    std::string name;
    std::vector<Step> steps;
};

const std::vector<ClockPath>& Paths() {
    static const std::vector<ClockPath> paths = {
        {"JumpForward",
         {{"2026-12-17 10:00:00"},
          {"2028-01-17 10:00:00"},
          {"2028-01-17 10:05:00", true},
          {"2026-12-17 10:05:00", true}}},
        // A summary runs after 00:01 of the wrong date (and the retention
        // with it); the clock is right again minutes later.
        {"JumpAcrossAWrongMidnight",
         {{"2026-12-17 23:58:00"},
          {"2027-12-17 23:58:00"},
          {"2027-12-18 00:01:00", true},
          {"2026-12-18 00:02:00"},
          {"2026-12-18 00:03:00", true}}},
        {"TwoJumps",
         {{"2026-12-17 10:00:00"},
          {"2028-01-17 10:00:00", true},
          {"2030-03-01 10:00:00", true},
          {"2026-12-17 10:10:00", true}}},
        {"BackAcrossMidnight",
         {{"2026-12-18 00:02:00"},
          {"2026-12-17 23:59:00", true},
          {"2026-12-18 00:05:00", true}}},
        {"StartAYearAhead",
         {{"2026-12-17 10:00:00"},
          {"2028-01-17 10:00:00", true, false},
          {"2028-01-17 10:01:00"},
          {"2026-12-17 10:20:00", true}}},
        // The rows of the wrong dates are uploaded while the clock is
        // wrong: sent rows a year ahead must not push the real days out.
        {"SendWhileAYearAhead",
         {{"2026-12-17 10:00:00"},
          {"2027-12-17 23:58:00"},
          {"2027-12-18 00:01:00", true, true, true},
          {"2027-12-18 00:02:00", true},
          {"2026-12-17 10:20:00", true}}},
    };
    return paths;
}

struct Case {
    ClockPath path;
    Store store;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.path.name << "/" << c.store.name; }

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const ClockPath& path : Paths()) {
        for (const Store& store : Stores()) cases.push_back({path, store});
    }
    return cases;
}

class RetentionClockPathTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "0");
        DayHistory() = std::make_unique<OutputControlHistoryDatabase>();
        // Its folder is made by the one-file history, not by it.
        FileUtil::CreateDirectory(FileUtil::GetInstance()->GetOutputControlHistoryDbDirPath(), true);
    }
    void TearDown() override {
        DayHistory().reset();
        Clock::Reset();
    }

    TestRoot root_;
};

TEST_P(RetentionClockPathTest, EveryUnsentRowIsSentOnce) {
    const Store& store = GetParam().store;
    // Days that were sent before the path: their files hold sent rows.
    Clock::Set(At("2026-12-10 12:00:00")->GetTimestamp());
    store.write(900);
    Clock::Set(At("2026-12-10 12:01:00")->GetTimestamp());
    store.write(901);
    ASSERT_EQ(store.send({"2026-12-10"}).size(), 2u);

    std::multiset<std::string> written;
    std::set<std::string> dates;
    std::vector<std::string> keys;
    int n = 0;
    for (const Step& step : GetParam().path.steps) {
        SCOPED_TRACE(step.clock);
        Clock::Set(At(step.clock)->GetTimestamp());
        if (step.write) {
            ++n;
            const std::string time = NowText();
            store.write(n);
            dates.insert(time.substr(0, 10));
            written.insert(time);
        }
        if (step.start) store.start();
        // The upload of the clock's date (the histories send all they hold).
        if (step.send) {
            for (std::string& key : store.send({NowText().substr(0, 10)})) keys.push_back(std::move(key));
        }
    }
    // A start with the clock right, as the last thing.
    store.start();

    for (std::string& key : store.send(dates)) keys.push_back(std::move(key));
    std::multiset<std::string> times;
    for (const std::string& key : keys) times.insert(key.substr(key.size() - 19));
    EXPECT_EQ(times, written);
    EXPECT_TRUE(store.send(dates).empty());
}

INSTANTIATE_TEST_SUITE_P(ClockPaths, RetentionClockPathTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return info.param.path.name + "_" + info.param.store.name;
                         });

}  // namespace
}  // namespace orvf
