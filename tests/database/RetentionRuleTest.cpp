// The retention rule of the databases that are uploaded, as one table of
// decisions: what goes for its age, judged against the newest date that
// holds sent rows, and what goes first when the card is short of space.

#include "database/RetentionRule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/TimeStamp.h"

namespace orvf {
namespace {

Poco::Timestamp At(const std::string& text) { return TimeStamp::ParseDateTime(text)->GetTimestamp(); }

// A day file: its date, unsent rows (-1 unknown), whether it holds sent rows.
RetentionRule::Item Day(const std::string& date, std::int64_t unsent, bool sent, std::uint64_t bytes = 0) {
    RetentionRule::Item item;
    item.date = At(date + " 00:00:00");
    item.unsent = unsent;
    item.holds_sent = sent;
    item.bytes = bytes;
    return item;
}

struct AgeCase {
    std::string name;
    std::string now;
    std::vector<RetentionRule::Item> items;
    std::vector<std::size_t> expired;
};

TEST(RetentionRuleTest, WhatGoesForItsAge) {
    const std::vector<AgeCase> cases = {
        {"nothing sent: judged against today; the 90th day back goes, the 89th stays",
         "2024-05-01 12:00:00",
         {Day("2024-02-01", 0, false), Day("2024-02-02", 0, false), Day("2024-05-01", 3, false)},
         {0}},
        {"unsent or uncounted rows never go for their age",
         "2024-05-01 12:00:00",
         {Day("2023-01-01", 1, true), Day("2023-01-02", RetentionRule::kUnknown, true), Day("2023-01-03", 0, true),
          Day("2024-05-01", 0, true)},
         {2}},
        {"judged against the newest date with sent rows",
         "2024-05-01 12:00:00",
         {Day("2023-12-02", 0, true), Day("2023-12-03", 0, true), Day("2024-03-01", 0, true),
          Day("2024-04-30", 5, false)},
         {0}},
        {"a clock a year ahead: the wrong clock's file holds no sent row, the real days stay",
         "2025-05-01 00:01:00",
         {Day("2024-04-30", 0, true), Day("2024-05-01", 20, false), Day("2025-05-01", 1, false)},
         {}},
        {"the clock back again: a future file's sent rows do not count",
         "2024-05-01 00:05:00",
         {Day("2024-02-01", 0, true), Day("2024-04-30", 0, true), Day("2025-05-01", 0, true)},
         {}},
        {"the clock a year back: today is the reference, nothing of the real days goes",
         "2023-05-01 00:00:00",
         {Day("2024-02-01", 0, true), Day("2024-05-01", 0, true)},
         {}},
    };
    const RetentionRule rule = RetentionRule::WholeDays(90);
    for (const AgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rule.Expired(c.items, At(c.now)), c.expired);
    }
}

// Rows of a one-file history, 365 days: a sent row older than 365 days
// before the newest sent row goes, to the second.
TEST(RetentionRuleTest, RowsGoByTheSecond) {
    const RetentionRule rule = RetentionRule::Exact(365);
    const Poco::Timestamp now = At("2025-05-01 12:00:00");
    const Poco::Timestamp newest = At("2025-05-01 12:00:00");
    const Poco::Timestamp limit = rule.Limit(now, &newest);
    EXPECT_EQ(TimeStamp(limit).ToDateTimeString(), "2024-05-01 12:00:00");
    RetentionRule::Item row;
    row.unsent = 0;
    row.date = At("2024-05-01 11:59:59");
    EXPECT_TRUE(RetentionRule::Expires(row, limit));
    row.date = At("2024-05-01 12:00:00");
    EXPECT_FALSE(RetentionRule::Expires(row, limit));
    row.date = At("2020-01-01 00:00:00");
    row.unsent = 1;
    EXPECT_FALSE(RetentionRule::Expires(row, limit));
    // The newest sent row a month back moves the limit back with it; one
    // dated after now counts as now.
    const Poco::Timestamp month_back = At("2025-04-01 12:00:00");
    EXPECT_EQ(TimeStamp(rule.Limit(now, &month_back)).ToDateTimeString(), "2024-04-01 12:00:00");
    const Poco::Timestamp ahead = At("2026-05-01 12:00:00");
    EXPECT_EQ(TimeStamp(rule.Limit(now, &ahead)).ToDateTimeString(), "2024-05-01 12:00:00");
    EXPECT_EQ(TimeStamp(RetentionRule::Exact(0).Limit(now, nullptr)).ToDateTimeString(), "2025-05-01 12:00:00");
}

struct SpaceCase {
    std::string name;
    std::uint64_t needed;
    std::vector<RetentionRule::Item> items;
    std::vector<std::size_t> chosen;
};

TEST(RetentionRuleTest, WhatGoesFirstForSpace) {
    const std::vector<SpaceCase> cases = {
        {"room enough: nothing", 0, {Day("2024-01-01", 0, true, 100), Day("2024-04-01", 0, true, 100)}, {}},
        {"the oldest first, unsent rows or not, until the room is made",
         150,
         {Day("2024-03-01", 0, true, 100), Day("2024-01-01", 7, false, 100), Day("2024-02-01", 0, true, 100),
          Day("2024-04-30", 0, true, 100)},
         {1, 2}},
        {"the newest date and today are being written: never",
         1000,
         {Day("2024-04-01", 0, true, 100), Day("2024-05-01", 0, true, 100), Day("2024-05-02", 9, false, 100)},
         {0}},
        {"a wrong clock's future file: the real days go first, the newest stays",
         10,
         {Day("2025-05-01", 3, false, 100), Day("2024-04-20", 2, false, 100), Day("2024-04-21", 0, true, 100)},
         {1}},
    };
    for (const SpaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RetentionRule::ForSpace(c.items, c.needed, At("2024-05-01 12:00:00")), c.chosen);
    }
}

}  // namespace
}  // namespace orvf
