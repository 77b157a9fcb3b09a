/*
 * Checks a time stamp with microsecond resolution and the time span built from two stamps:
 * construction, copies, text forms, parsing, rounding, day handling and arithmetic. Expected
 * values are built from UTC fields as microsecond counts, and most tests are tables run through
 * one loop. Many set a local zone far from UTC, so that a calculation that slips into local time
 * gives another date or hour. Tests that depend on the present time set the shared clock first,
 * and the fixture resets it after each test.
 */
#include "foundation/Clock.h"
#include "foundation/TimeSpan.h"
#include "foundation/TimeStamp.h"

#include <Poco/DateTime.h>
#include <Poco/Exception.h>
#include <Poco/Timespan.h>

#include <gtest/gtest.h>

#include "support/ZoneGuard.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvf {
namespace {

// ---------------------------------------------------------------------------
// The unit and the count of Add cannot be swapped by mistake.

template <class Stamp, class First, class Second, class = void>
struct CanAdd : std::false_type {};

// This specialization is chosen only when the call to Add is well formed for the given types;
// otherwise the primary template answers false. That lets a call that must not compile be tested
// without breaking the build.
template <class Stamp, class First, class Second>
struct CanAdd<Stamp, First, Second,
              std::void_t<decltype(std::declval<Stamp&>().Add(std::declval<First>(), std::declval<Second>()))>>
    : std::true_type {};

using UnitConstant = decltype((Poco::Timespan::MINUTES));  // const TimeDiff&

// The extra parentheses in UnitConstant make decltype give a reference to const, the type a caller
// has when passing Poco's constant directly. The next line covers the unit as a plain value.
static_assert(CanAdd<TimeStamp, UnitConstant, int>::value, "unit, count must compile");
static_assert(CanAdd<TimeStamp, Poco::Timespan::TimeDiff, std::int32_t>::value, "unit, count must compile");
// Unit and count are both integers, so ordinary parameters would accept them in either order
// through silent conversion. Add has to reject the swapped order, for the constant and for a plain
// 64-bit value.
static_assert(!CanAdd<TimeStamp, int, UnitConstant>::value, "count, unit must not compile");
static_assert(!CanAdd<TimeStamp, std::int32_t, Poco::Timespan::TimeDiff>::value, "count, unit must not compile");
// The second argument here is 64 bits wide. Accepting it would mean narrowing it to the 32-bit
// count.
static_assert(!CanAdd<TimeStamp, UnitConstant, UnitConstant>::value, "a 64-bit count must not slip through");
static_assert(std::is_copy_constructible_v<TimeStamp> && std::is_copy_assignable_v<TimeStamp>);
// Both types can be deleted through a pointer to a base class.
static_assert(std::has_virtual_destructor_v<TimeStamp> && std::has_virtual_destructor_v<TimeSpan>);
// The call sits inside decltype and is never run; only its return type is checked. A 32-bit result
// could not hold the year 2100 used further down.
static_assert(std::is_same_v<decltype(TimeStamp::ToEpochSeconds(nullptr)), std::int64_t>);

// ---------------------------------------------------------------------------
// Helpers

using TimeVal = Poco::Timestamp::TimeVal;

// Poco's DateTime takes its fields as UTC, so the value does not depend on the zone a test has
// set. It is counted in microseconds from 1970 and is negative for earlier dates.
TimeVal Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int millisecond = 0,
            int microsecond = 0) {
    return Poco::DateTime(year, month, day, hour, minute, second, millisecond, microsecond)
        .timestamp()
        .epochMicroseconds();
}

TimeStamp At(TimeVal value) {
    return TimeStamp(Poco::Timestamp(value));
}

// For functions that take shared stamps, and for tests that compare which object is held and not
// just its value.
std::shared_ptr<TimeStamp> SharedAt(TimeVal value) {
    return std::make_shared<TimeStamp>(Poco::Timestamp(value));
}

TimeVal Micros(const TimeStamp& stamp) {
    return stamp.GetTimestamp().epochMicroseconds();
}

// Used on both sides of a comparison so that a failure prints readable times. The form ends at
// milliseconds; tests that depend on finer digits compare through Micros.
std::string Text(TimeVal value) {
    return At(value).ToDateTimeMillisString();
}

// Zones written as POSIX rules need no zone database.
const char* const kJapan = "JST-9";
// In POSIX rules the sign counts westward, so EST5 is five hours behind UTC and JST-9 nine hours
// ahead. Daylight saving runs here from the second Sunday in March to the first Sunday in
// November.
const char* const kNewYork = "EST5EDT,M3.2.0,M11.1.0";
// Half-hour daylight saving (+10:30 standard, +11:00 in the southern summer).
const char* const kLordHowe = "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0";

// Setting a zone name without its file would not fail visibly but fall back to UTC, so a test has
// to look for the file before it relies on the name.
bool HasZoneDatabase(const std::string& zone) {
    return ::access(("/usr/share/zoneinfo/" + zone).c_str(), R_OK) == 0;
}

class TimeStampTest : public ::testing::Test {
protected:
    // The clock is shared by the whole process. A time left set by one test would otherwise be the
    // present time of the next one.
    void TearDown() override { Clock::Reset(); }
};

// ---------------------------------------------------------------------------
// Construction, copies, access

TEST_F(TimeStampTest, ConstructionTakesNowFromTheClock) {
    // All fields down to the microsecond are filled, so a stamp that lost precision on the way
    // from the clock would differ.
    const TimeVal fixed = Utc(2024, 3, 10, 8, 15, 42, 123, 456);
    Clock::Set(Poco::Timestamp(fixed));
    EXPECT_EQ(Micros(TimeStamp()), fixed);
    EXPECT_EQ(Micros(*TimeStamp::Now()), fixed);
}

TEST_F(TimeStampTest, EpochSecondsAreSixtyFourBit) {
    struct Case {
        std::int64_t seconds;
        TimeVal expected;
    };
    // 4102444800 is above 2147483647, the largest signed 32-bit value, and -86400 is exactly one
    // day before the epoch.
    const std::vector<Case> cases = {
        {0, Utc(1970, 1, 1)},
        {1704067200, Utc(2024, 1, 1)},
        {4102444800LL, Utc(2100, 1, 1)},  // beyond the 32-bit range
        {-86400, Utc(1969, 12, 31)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const auto stamp = std::make_shared<TimeStamp>(c.seconds);
        EXPECT_EQ(Micros(*stamp), c.expected);
        EXPECT_EQ(TimeStamp::ToEpochSeconds(stamp), c.seconds);
    }
    // A null stamp gives 0, the same number as the epoch itself, so a caller cannot tell the two
    // apart from the result.
    EXPECT_EQ(TimeStamp::ToEpochSeconds(nullptr), 0);
    // Whole seconds are counted down from a fraction, also before the epoch.
    EXPECT_EQ(TimeStamp::ToEpochSeconds(SharedAt(1500000)), 1);
    // Minus 1.5 seconds gives -2, where plain integer division would cut towards zero and give -1.
    EXPECT_EQ(TimeStamp::ToEpochSeconds(SharedAt(-1500000)), -2);
}

// Copies made by constructor and by assignment must not follow later changes of the source, nor
// depend on it being alive. The source is therefore first moved by an hour and then destroyed,
// with both copies checked after each step.
TEST_F(TimeStampTest, CopiesOwnTheirValue) {
    const TimeVal value = Utc(2024, 5, 1, 20, 0, 0, 0, 7);
    auto source = std::make_unique<TimeStamp>(Poco::Timestamp(value));
    const TimeStamp copy(*source);
    TimeStamp assigned = At(0);
    assigned = *source;
    source->Add(Poco::Timespan::HOURS, 1);
    EXPECT_EQ(Micros(copy), value);
    EXPECT_EQ(Micros(assigned), value);
    source.reset();
    EXPECT_EQ(Micros(copy), value);
    EXPECT_EQ(Micros(assigned), value);

    // A shared stamp changed in place is seen by all of its holders only.
    auto shared = SharedAt(value);
    // Copying the pointer shares the one stamp, while the next line copies the stamp itself. After
    // the truncation the first shows midnight and the second still shows 20:00.
    const auto other_holder = shared;
    const TimeStamp snapshot = *shared;
    shared->TruncateToDay();
    EXPECT_EQ(Micros(*other_holder), Utc(2024, 5, 1));
    EXPECT_EQ(Micros(snapshot), value);
}

TEST_F(TimeStampTest, AccessorsGiveTheValue) {
    // A leap day one second and a bit before midnight, so a wrong calendar or a rounded fraction
    // would move the date.
    const TimeVal value = Utc(2024, 2, 29, 23, 59, 58, 765, 432);
    const TimeStamp stamp = At(value);
    EXPECT_EQ(stamp.GetTimestamp(), Poco::Timestamp(value));
    const Poco::DateTime date_time = stamp.ToDateTime();
    EXPECT_EQ(date_time.year(), 2024);
    EXPECT_EQ(date_time.month(), 2);
    EXPECT_EQ(date_time.day(), 29);
    EXPECT_EQ(date_time.hour(), 23);
    EXPECT_EQ(date_time.millisecond(), 765);
    EXPECT_EQ(date_time.microsecond(), 432);
}

TEST_F(TimeStampTest, ComparisonsUseTheMicrosecondValue) {
    struct Case {
        TimeVal left;
        TimeVal right;
    };
    const TimeVal base = Utc(2024, 1, 1, 12);
    // The pairs cover equal, smaller and larger by a single microsecond, and a pair on both sides
    // of the epoch. One microsecond apart would look equal if seconds or milliseconds were
    // compared.
    const std::vector<Case> cases = {{base, base}, {base, base + 1}, {base + 1, base}, {-5, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + " vs " + std::to_string(c.right));
        const TimeStamp left = At(c.left);
        const TimeStamp right = At(c.right);
        // The expected result of each operator comes from the same operator on the raw numbers, so
        // all six are checked against one another for every pair.
        EXPECT_EQ(left < right, c.left < c.right);
        EXPECT_EQ(left <= right, c.left <= c.right);
        EXPECT_EQ(left > right, c.left > c.right);
        EXPECT_EQ(left >= right, c.left >= c.right);
        EXPECT_EQ(left == right, c.left == c.right);
        EXPECT_EQ(left != right, c.left != c.right);
        // The difference is left minus right and keeps its sign: base against base + 1 gives -1.
        EXPECT_EQ(TimeStamp::MicrosecondsSince(left, right), c.left - c.right);
    }
}

// ---------------------------------------------------------------------------
// Text forms

TEST_F(TimeStampTest, UtcTextFormsIgnoreTheLocalZone) {
    struct Case {
        TimeVal value;
        const char* compact;
        const char* date_time;
        const char* millis;
    };
    // Fractions are cut, not rounded: 23:59:59.999999 stays on 29 February in all three forms. The
    // case before 1970 checks that a negative value still shows a positive fraction, .250.
    const std::vector<Case> cases = {
        {Utc(2024, 1, 1, 12, 30, 0), "20240101123000", "2024-01-01 12:30:00", "2024-01-01 12:30:00.000"},
        {Utc(2024, 2, 29, 23, 59, 59, 999, 999), "20240229235959", "2024-02-29 23:59:59", "2024-02-29 23:59:59.999"},
        {Utc(2024, 5, 1, 20, 0, 0, 7), "20240501200000", "2024-05-01 20:00:00", "2024-05-01 20:00:00.007"},
        {Utc(1969, 12, 31, 23, 59, 59, 250), "19691231235959", "1969-12-31 23:59:59", "1969-12-31 23:59:59.250"},
    };
    // One zone is ahead of UTC and one behind, so a local hour in any form would show up in at
    // least one of the two runs.
    for (const char* zone : {kJapan, kNewYork}) {
        ZoneGuard guard(zone);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(zone) + " " + c.millis);
            const TimeStamp stamp = At(c.value);
            EXPECT_EQ(stamp.ToUtcString(), c.compact);
            EXPECT_EQ(stamp.ToString(), c.compact);
            EXPECT_EQ(stamp.ToDateTimeString(), c.date_time);
            EXPECT_EQ(stamp.ToDateTimeMillisString(), c.millis);
            // In Poco's patterns %i stands for the milliseconds with three digits, so this pattern
            // must give the same text as the fixed form.
            EXPECT_EQ(stamp.Format("%Y-%m-%d %H:%M:%S.%i"), c.millis);
            EXPECT_EQ(stamp.FormatUtc("%Y%m%d%H%M%S"), c.compact);
        }
    }
}

TEST_F(TimeStampTest, LocalTextFormsFollowTheZoneAtThatTime) {
    struct Case {
        const char* zone;
        TimeVal value;
        const char* local_compact;
        const char* local_with_offset;
    };
    // Each zone with daylight saving appears in winter and in summer, since the offset must be the
    // one valid at the stamp. 20:00 UTC plus nine hours is 05:00 on the next day in Japan; 03:30
    // UTC minus four is 23:30 on the day before in New York.
    const std::vector<Case> cases = {
        {kJapan, Utc(2024, 5, 1, 20, 0, 0), "20240502050000", "2024-05-02 05:00:00 +09:00"},
        {kJapan, Utc(2024, 12, 31, 15, 0, 0), "20250101000000", "2025-01-01 00:00:00 +09:00"},
        {kNewYork, Utc(2024, 1, 15, 12, 0, 0), "20240115070000", "2024-01-15 07:00:00 -05:00"},
        {kNewYork, Utc(2024, 7, 1, 3, 30, 0), "20240630233000", "2024-06-30 23:30:00 -04:00"},
        {kLordHowe, Utc(2024, 1, 1, 0, 0, 0), "20240101110000", "2024-01-01 11:00:00 +11:00"},
        {kLordHowe, Utc(2024, 7, 1, 0, 0, 0), "20240701103000", "2024-07-01 10:30:00 +10:30"},
        {"UTC0", Utc(2024, 7, 1, 0, 0, 0), "20240701000000", "2024-07-01 00:00:00 +00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.local_with_offset);
        // The guard is inside the loop, so each case has its zone in force before the text is made
        // and gives it up at the end of the pass.
        ZoneGuard guard(c.zone);
        const TimeStamp stamp = At(c.value);
        EXPECT_EQ(stamp.ToLocalString(), c.local_compact);
        EXPECT_EQ(stamp.FormatLocal("%Y-%m-%d %H:%M:%S %z"), c.local_with_offset);
        EXPECT_EQ(stamp.FormatLocalTime("%Y-%m-%d %H:%M:%S %z"), c.local_with_offset);
    }
}

// One stamp is formatted under three zones in turn. Going back to Japan at the end shows that the
// offset is worked out for each call and not kept from the first or the last zone.
TEST_F(TimeStampTest, LocalTextFollowsAZoneChangedAtRunTime) {
    const TimeStamp stamp = At(Utc(2024, 5, 1, 20, 0, 0));
    {
        ZoneGuard guard(kJapan);
        EXPECT_EQ(stamp.ToLocalString(), "20240502050000");
    }
    {
        ZoneGuard guard(kNewYork);
        EXPECT_EQ(stamp.ToLocalString(), "20240501160000");
    }
    {
        ZoneGuard guard(kJapan);
        EXPECT_EQ(stamp.ToLocalString(), "20240502050000");
    }
}

TEST_F(TimeStampTest, LocalTextUsesTheZoneDatabase) {
    struct Case {
        const char* zone;
        TimeVal value;
        const char* expected;
    };
    // The two Moscow rows lie in different years with different offsets. Using today's offset for
    // the 2012 stamp would give 03:00 where 04:00 is right.
    const std::vector<Case> cases = {
        {"Asia/Tokyo", Utc(2024, 5, 1, 20, 0, 0), "2024-05-02 05:00:00 +09:00"},
        {"America/New_York", Utc(2024, 7, 1, 3, 30, 0), "2024-06-30 23:30:00 -04:00"},
        // Moscow kept +04:00 all year from 2011 to 2014; its offset now is +03:00.
        {"Europe/Moscow", Utc(2012, 7, 1, 0, 0, 0), "2012-07-01 04:00:00 +04:00"},
        {"Europe/Moscow", Utc(2024, 7, 1, 0, 0, 0), "2024-07-01 03:00:00 +03:00"},
    };
    for (const auto& c : cases) {
        // Skipping ends the whole test, not just this case, so rows after a missing zone are not
        // tried either. The check comes before the zone is set.
        if (!HasZoneDatabase(c.zone)) {
            GTEST_SKIP() << "zone database (tzdata) not installed: " << c.zone;
        }
        SCOPED_TRACE(std::string(c.zone) + " " + c.expected);
        ZoneGuard guard(c.zone);
        EXPECT_EQ(At(c.value).FormatLocal("%Y-%m-%d %H:%M:%S %z"), c.expected);
    }
}

// ---------------------------------------------------------------------------
// Parsing

using Parser = std::function<std::unique_ptr<TimeStamp>(const std::string&)>;

// The tables below hold pointers to these three objects, so they have to outlive the tables; at
// namespace scope they do. Wrapping the calls gives the three forms one common type.
const Parser kParseCompact = [](const std::string& text) { return TimeStamp::ParseCompact(text); };
const Parser kParseDateTime = [](const std::string& text) { return TimeStamp::ParseDateTime(text); };
const Parser kParseDateTimeMillis = [](const std::string& text) { return TimeStamp::ParseDateTimeMillis(text); };

TEST_F(TimeStampTest, ParsesTheThreeFormsAsUtc) {
    struct Case {
        const Parser* parse;
        const char* text;
        TimeVal expected;
    };
    const std::vector<Case> cases = {
        {&kParseCompact, "20240101123000", Utc(2024, 1, 1, 12, 30, 0)},
        {&kParseCompact, "20240229235959", Utc(2024, 2, 29, 23, 59, 59)},
        {&kParseCompact, "19700101000000", 0},
        {&kParseDateTime, "2024-01-01 12:30:00", Utc(2024, 1, 1, 12, 30, 0)},
        {&kParseDateTime, "2100-12-31 23:59:59", Utc(2100, 12, 31, 23, 59, 59)},
        {&kParseDateTimeMillis, "2024-01-01 12:30:00.007", Utc(2024, 1, 1, 12, 30, 0, 7)},
        {&kParseDateTimeMillis, "2024-01-01 12:30:00.999", Utc(2024, 1, 1, 12, 30, 0, 999)},
    };
    // If a text were read as local time, 12:30 on 1 January would come out as 17:30 UTC under this
    // zone.
    ZoneGuard guard(kNewYork);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<TimeStamp> stamp;
        // The pointer is declared outside the macro and assigned within it, so the parsed stamp is
        // still at hand for the checks that follow.
        ASSERT_NO_THROW(stamp = (*c.parse)(c.text));
        ASSERT_NE(stamp, nullptr);
        EXPECT_EQ(Micros(*stamp), c.expected);
    }
}

TEST_F(TimeStampTest, TextFormsReadBackToTheSameStamp) {
    // The stamp has 345 milliseconds. The form with milliseconds reads back to the same value,
    // while the other two come back without the fraction.
    const TimeStamp stamp = At(Utc(2031, 8, 9, 10, 11, 12, 345));
    EXPECT_EQ(Micros(*TimeStamp::ParseDateTimeMillis(stamp.ToDateTimeMillisString())), Micros(stamp));
    EXPECT_EQ(Micros(*TimeStamp::ParseDateTime(stamp.ToDateTimeString())), Utc(2031, 8, 9, 10, 11, 12));
    EXPECT_EQ(Micros(*TimeStamp::ParseCompact(stamp.ToString())), Utc(2031, 8, 9, 10, 11, 12));
}

TEST_F(TimeStampTest, RefusesTextsThatAreNotExactlyInTheForm) {
    struct Case {
        const Parser* parse;
        const char* text;
    };
    // The refused texts fall into two groups: well-formed digits that name no real time, such as
    // 29 February 2023, hour 24 or second 60, and texts with a wrong length, separator or digit
    // count. Each parser also refuses the forms that belong to the others.
    const std::vector<Case> cases = {
        // no such date or time
        {&kParseCompact, "20240231123000"},
        {&kParseCompact, "20230229000000"},
        {&kParseCompact, "20241301123000"},
        {&kParseCompact, "20240101240000"},
        {&kParseCompact, "20240101126000"},
        {&kParseCompact, "20240101123060"},
        {&kParseDateTime, "2024-02-30 12:30:00"},
        {&kParseDateTimeMillis, "2024-13-01 00:00:00.000"},
        // not the form, although Poco's parser alone would read a time from it
        {&kParseCompact, "20240101123000junk"},
        {&kParseCompact, "2024010112300"},
        {&kParseCompact, "202401011230001"},
        {&kParseCompact, " 20240101123000"},
        {&kParseCompact, "2024-01-01 12:30:00"},
        {&kParseCompact, ""},
        {&kParseDateTime, "2024-01-01 12:30:00x"},
        {&kParseDateTime, "2024-01-01 12:30"},
        {&kParseDateTime, "2024-1-1 1:3:0"},
        {&kParseDateTime, "2024-01-01T12:30:00"},
        {&kParseDateTime, "20240101123000"},
        {&kParseDateTime, "2024-01-01 12:30:00.000"},
        {&kParseDateTime, "2024-01-01 12:30:00 +0900"},
        {&kParseDateTime, "abcd-01-01 12:30:00"},
        {&kParseDateTimeMillis, "2024-01-01 12:30:00.1"},
        {&kParseDateTimeMillis, "2024-01-01 12:30:00.1234"},
        {&kParseDateTimeMillis, "2024-01-01 12:30:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        // Refusal means an exception, not a null result, so callers must be ready for
        // Poco::SyntaxException.
        EXPECT_THROW((*c.parse)(c.text), Poco::SyntaxException);
    }
}

// ---------------------------------------------------------------------------
// Rounding and alignment

TEST_F(TimeStampTest, RoundsToTheNearestMinuteKeepingTheFraction) {
    struct Case {
        TimeVal value;
        TimeVal expected;
    };
    // Only the whole seconds decide: 29.999 goes down and 30.000 goes up. The seconds are then
    // dropped and the fraction is kept, so 12:00:59.999999 becomes 12:01:00.999999. Rounding up
    // may carry into a new year.
    const std::vector<Case> cases = {
        {Utc(2024, 1, 1, 12, 0, 29, 700), Utc(2024, 1, 1, 12, 0, 0, 700)},
        {Utc(2024, 1, 1, 12, 0, 30, 200), Utc(2024, 1, 1, 12, 1, 0, 200)},
        {Utc(2024, 1, 1, 12, 0, 29, 999), Utc(2024, 1, 1, 12, 0, 0, 999)},
        {Utc(2024, 1, 1, 12, 0, 30, 0), Utc(2024, 1, 1, 12, 1, 0, 0)},
        {Utc(2024, 1, 1, 12, 0, 0, 0), Utc(2024, 1, 1, 12, 0, 0, 0)},
        {Utc(2024, 1, 1, 12, 0, 59, 999, 999), Utc(2024, 1, 1, 12, 1, 0, 999, 999)},
        {Utc(2024, 12, 31, 23, 59, 45), Utc(2025, 1, 1, 0, 0, 0)},
        {Utc(1969, 12, 31, 23, 59, 40), Utc(1970, 1, 1, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Text(c.value));
        EXPECT_EQ(Text(Micros(*TimeStamp::RoundToMinute(At(c.value)))), Text(c.expected));
        // The second function rounds the present time, so the clock is set to the same value and
        // must lead to the same result.
        Clock::Set(Poco::Timestamp(c.value));
        EXPECT_EQ(Micros(*TimeStamp::NowRoundedToMinute()), c.expected);
    }
}

TEST_F(TimeStampTest, NextIntervalBoundaryIsStrictlyAfterTheStamp) {
    struct Case {
        std::int32_t minutes;
        TimeVal value;
        TimeVal expected;
    };
    // Boundaries are counted from the full hour. 10:07:30 on a grid of 5 gives 10:10, and a stamp
    // already on 10:10:00 moves on to 10:15. One millisecond past the hour is enough to leave the
    // boundary, yet on a grid of 30 it still leads to 10:30.
    const std::vector<Case> cases = {
        {5, Utc(2024, 1, 1, 10, 7, 30, 250), Utc(2024, 1, 1, 10, 10, 0, 0)},
        {5, Utc(2024, 1, 1, 10, 10, 0, 0), Utc(2024, 1, 1, 10, 15, 0, 0)},
        {60, Utc(2024, 1, 1, 23, 59, 59, 999), Utc(2024, 1, 2, 0, 0, 0, 0)},
        {1, Utc(2024, 1, 1, 10, 0, 0, 0), Utc(2024, 1, 1, 10, 1, 0, 0)},
        {1, Utc(2024, 1, 1, 10, 0, 59, 999), Utc(2024, 1, 1, 10, 1, 0, 0)},
        {10, Utc(2024, 1, 1, 10, 59, 59, 0), Utc(2024, 1, 1, 11, 0, 0, 0)},
        {30, Utc(2024, 1, 1, 10, 0, 0, 1), Utc(2024, 1, 1, 10, 30, 0, 0)},
        {60, Utc(2024, 1, 1, 10, 0, 0, 0), Utc(2024, 1, 1, 11, 0, 0, 0)},
        {60, Utc(2024, 2, 28, 23, 30, 0, 0), Utc(2024, 2, 29, 0, 0, 0, 0)},
        // The microseconds below the millisecond stay as they were.
        {30, Utc(2024, 1, 1, 10, 29, 0, 500, 123), Utc(2024, 1, 1, 10, 30, 0, 0, 123)},
        // A grid that does not divide the hour starts again at each hour.
        {7, Utc(2024, 1, 1, 10, 55, 0, 0), Utc(2024, 1, 1, 10, 56, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.minutes) + " min after " + Text(c.value));
        EXPECT_EQ(Text(Micros(*TimeStamp::NextIntervalBoundary(c.minutes, At(c.value)))), Text(c.expected));
    }
    // Zero and negative intervals are refused with an exception, since no grid can be built from
    // them.
    EXPECT_THROW(TimeStamp::NextIntervalBoundary(0, At(0)), Poco::InvalidArgumentException);
    EXPECT_THROW(TimeStamp::NextIntervalBoundary(-5, At(0)), Poco::InvalidArgumentException);
}

// ---------------------------------------------------------------------------
// Days

TEST_F(TimeStampTest, DayStartCountsWholeUtcDays) {
    struct Case {
        TimeVal value;
        std::int32_t days;
        TimeVal expected;
    };
    // The time of day is dropped first and whole days are added after. One microsecond past
    // midnight on 1 May with -1 therefore gives midnight on 30 April, and 1 March 2024 with -1
    // gives the leap day.
    const std::vector<Case> cases = {
        {Utc(2024, 5, 1, 20, 0, 0, 5), 0, Utc(2024, 5, 1)},
        {Utc(2024, 5, 1), 0, Utc(2024, 5, 1)},
        {Utc(2024, 5, 1, 0, 0, 0, 0, 1), -1, Utc(2024, 4, 30)},
        {Utc(2024, 3, 1, 12), -1, Utc(2024, 2, 29)},
        {Utc(2024, 12, 31, 23, 59, 59, 999, 999), 1, Utc(2025, 1, 1)},
        {Utc(2024, 1, 15, 6), 31, Utc(2024, 2, 15)},
        {Utc(2024, 1, 15, 6), -365, Utc(2023, 1, 15)},
        {Utc(1969, 12, 31, 12), 0, Utc(1969, 12, 31)},
    };
    // At 20:00 UTC on 1 May it is already 2 May in Japan, so a day start taken from local time
    // would land on another date.
    ZoneGuard guard(kJapan);
    for (const auto& c : cases) {
        SCOPED_TRACE(Text(c.value) + " " + std::to_string(c.days));
        EXPECT_EQ(Text(Micros(*TimeStamp::DayStart(At(c.value), c.days))), Text(c.expected));
    }
}

TEST_F(TimeStampTest, SameDayMeansSameUtcDate) {
    struct Case {
        TimeVal left;
        TimeVal right;
        bool same;
    };
    // The dates are compared, not the distance: an hour apart can be two days and almost 24 hours
    // can be one. The last row puts the epoch between the stamps, where dividing a negative value
    // towards zero would join the two days.
    const std::vector<Case> cases = {
        // 08:30 and 09:30 of one date in Japan, but two UTC dates.
        {Utc(2024, 1, 1, 23, 30), Utc(2024, 1, 2, 0, 30), false},
        // 14:00 and 15:00 UTC: one UTC date, two dates in Japan.
        {Utc(2024, 1, 1, 14, 0), Utc(2024, 1, 1, 15, 0), true},
        {Utc(2024, 1, 1), Utc(2024, 1, 1, 23, 59, 59, 999, 999), true},
        {Utc(2024, 1, 1), Utc(2023, 12, 31, 23, 59, 59, 999, 999), false},
        {Utc(1969, 12, 31, 23), Utc(1970, 1, 1, 0), false},
    };
    for (const char* zone : {kJapan, kNewYork}) {
        ZoneGuard guard(zone);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(zone) + " " + Text(c.left) + " / " + Text(c.right));
            EXPECT_EQ(At(c.left).IsSameDay(At(c.right)), c.same);
            // The answer must not depend on which stamp is asked, so each pair is tried in both
            // directions.
            EXPECT_EQ(At(c.right).IsSameDay(At(c.left)), c.same);
        }
    }
}

TEST_F(TimeStampTest, TruncatesInPlace) {
    struct Case {
        TimeVal value;
        TimeVal day;
        TimeVal jst_day;
    };
    // The third column is UTC midnight of the stamp's own UTC date less nine hours. All three
    // stamps of 1 May, at 20:00, 03:00 and 00:00, therefore give 15:00 on 30 April.
    const std::vector<Case> cases = {
        {Utc(2024, 5, 1, 20, 0), Utc(2024, 5, 1), Utc(2024, 4, 30, 15, 0)},
        {Utc(2024, 5, 1, 3, 0), Utc(2024, 5, 1), Utc(2024, 4, 30, 15, 0)},
        {Utc(2024, 5, 1), Utc(2024, 5, 1), Utc(2024, 4, 30, 15, 0)},
        {Utc(2024, 3, 1, 23, 59, 59, 999, 999), Utc(2024, 3, 1), Utc(2024, 2, 29, 15, 0)},
    };
    ZoneGuard guard(kJapan);
    for (const auto& c : cases) {
        SCOPED_TRACE(Text(c.value));
        TimeStamp day = At(c.value);
        day.TruncateToDay();
        EXPECT_EQ(Text(Micros(day)), Text(c.day));
        // Truncating changes the stamp itself, so the second form starts again from a new stamp
        // with the untouched value.
        TimeStamp jst_day = At(c.value);
        jst_day.TruncateToJstDay();
        EXPECT_EQ(Text(Micros(jst_day)), Text(c.jst_day));
    }
}

TEST_F(TimeStampTest, ListsEveryUtcDateBetweenTwoStamps) {
    struct Case {
        TimeVal first;
        TimeVal last;
        std::vector<TimeVal> expected;
    };
    // Only dates count, and both ends are included. 23:00 to 01:00 of the same date still lists
    // that date, although the last stamp is earlier. Once the first date is later than the last,
    // the list is empty, even when the stamps are only two microseconds apart.
    const std::vector<Case> cases = {
        {Utc(2024, 2, 28, 22), Utc(2024, 3, 1, 1), {Utc(2024, 2, 28), Utc(2024, 2, 29), Utc(2024, 3, 1)}},
        {Utc(2024, 1, 1, 1), Utc(2024, 1, 1, 23), {Utc(2024, 1, 1)}},
        {Utc(2024, 1, 1, 23), Utc(2024, 1, 1, 1), {Utc(2024, 1, 1)}},
        {Utc(2024, 1, 1), Utc(2024, 1, 2), {Utc(2024, 1, 1), Utc(2024, 1, 2)}},
        {Utc(2024, 1, 3), Utc(2024, 1, 1, 12), {}},
        {Utc(2024, 1, 2, 0, 0, 0, 0, 1), Utc(2024, 1, 1, 23, 59, 59, 999, 999), {}},
    };
    // In New York, 01:00 UTC on 1 March is still the evening of 29 February, so a list built from
    // local dates would be one day short in the first case.
    ZoneGuard guard(kNewYork);
    for (const auto& c : cases) {
        SCOPED_TRACE(Text(c.first) + " .. " + Text(c.last));
        const auto days = TimeStamp::ListDays(At(c.first), At(c.last));
        // An empty range still gives a list, never a null pointer, so callers can use it without a
        // check.
        ASSERT_NE(days, nullptr);
        ASSERT_EQ(days->size(), c.expected.size());
        for (std::size_t i = 0; i < days->size(); ++i) {
            ASSERT_NE((*days)[i], nullptr);
            EXPECT_EQ(Text(Micros(*(*days)[i])), Text(c.expected[i]));
        }
        if (days->size() > 1) {
            // The entries are separate stamps; changing one in place must not move the others.
            EXPECT_NE((*days)[0].get(), (*days)[1].get());
        }
    }
}

struct ExpectedSpan {
    TimeVal begin;
    TimeVal end;
};

// Compares the spans in order. The sizes are asserted before the loop because it indexes both
// lists with the same position. A fatal failure leaves only this helper, and the calling test runs
// on.
void ExpectSpans(const std::vector<std::shared_ptr<TimeSpan>>& spans, const std::vector<ExpectedSpan>& expected) {
    ASSERT_EQ(spans.size(), expected.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        SCOPED_TRACE("span " + std::to_string(i));
        ASSERT_NE(spans[i], nullptr);
        ASSERT_NE(spans[i]->begin_, nullptr);
        ASSERT_NE(spans[i]->end_, nullptr);
        EXPECT_EQ(Text(Micros(*spans[i]->begin_)), Text(expected[i].begin));
        EXPECT_EQ(Text(Micros(*spans[i]->end_)), Text(expected[i].end));
    }
}

TEST_F(TimeStampTest, SplitsAPeriodIntoUtcDays) {
    struct Case {
        const char* name;
        TimeVal begin;
        TimeVal end;
        std::vector<ExpectedSpan> expected;
    };
    // Every span but the last ends at 23:59:59 of its date, and every span but the first begins at
    // midnight. 1 January 10:00 to 3 January 05:00 thus gives three spans. An end at midnight adds
    // a span of zero length. On a single date the two stamps are taken as they are, in whatever
    // order.
    const std::vector<Case> cases = {
        {"three dates",
         Utc(2024, 1, 1, 10),
         Utc(2024, 1, 3, 5),
         {{Utc(2024, 1, 1, 10), Utc(2024, 1, 1, 23, 59, 59)},
          {Utc(2024, 1, 2), Utc(2024, 1, 2, 23, 59, 59)},
          {Utc(2024, 1, 3), Utc(2024, 1, 3, 5)}}},
        {"one date", Utc(2024, 1, 1, 10), Utc(2024, 1, 1, 12), {{Utc(2024, 1, 1, 10), Utc(2024, 1, 1, 12)}}},
        {"equal values", Utc(2024, 1, 1, 10), Utc(2024, 1, 1, 10), {{Utc(2024, 1, 1, 10), Utc(2024, 1, 1, 10)}}},
        {"begin later on one date", Utc(2024, 1, 1, 12), Utc(2024, 1, 1, 10), {{Utc(2024, 1, 1, 12), Utc(2024, 1, 1, 10)}}},
        {"begin on a later date", Utc(2024, 1, 3), Utc(2024, 1, 1, 5), {}},
        {"end at midnight",
         Utc(2024, 1, 1, 10),
         Utc(2024, 1, 2),
         {{Utc(2024, 1, 1, 10), Utc(2024, 1, 1, 23, 59, 59)}, {Utc(2024, 1, 2), Utc(2024, 1, 2)}}},
        {"begin in the last second of its date",
         Utc(2024, 2, 28, 23, 59, 59, 500),
         Utc(2024, 3, 1, 0, 0, 1),
         {{Utc(2024, 2, 28, 23, 59, 59, 500), Utc(2024, 2, 28, 23, 59, 59)},
          {Utc(2024, 2, 29), Utc(2024, 2, 29, 23, 59, 59)},
          {Utc(2024, 3, 1), Utc(2024, 3, 1, 0, 0, 1)}}},
    };
    ZoneGuard guard(kJapan);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto begin = SharedAt(c.begin);
        const auto end = SharedAt(c.end);
        // The function appends, so each case needs an empty list of its own to compare against.
        std::vector<std::shared_ptr<TimeSpan>> spans;
        TimeStamp::SplitIntoDays(begin, end, spans);
        ExpectSpans(spans, c.expected);
        if (!spans.empty()) {
            // The last span ends with the caller's own stamp; every begin is a new one.
            EXPECT_EQ(spans.back()->end_, end);
            for (const auto& span : spans) {
                EXPECT_NE(span->begin_, begin);
            }
        }
        // The split must leave the caller's stamps alone, although one of them becomes part of the
        // result.
        EXPECT_EQ(Micros(*begin), c.begin);
        EXPECT_EQ(Micros(*end), c.end);
    }
}

TEST_F(TimeStampTest, SplitAppendsNothingWithoutTwoDistinctStamps) {
    const auto stamp = SharedAt(Utc(2024, 1, 1, 10));
    // Stands for what the caller already had in the list. It has to be still there, first and
    // alone, after the four calls that add nothing.
    const auto previous = std::make_shared<TimeSpan>(stamp, stamp);
    std::vector<std::shared_ptr<TimeSpan>> spans{previous};
    // The same object passed twice gives no span, whereas two separate stamps with equal values
    // give one, as the "equal values" case above shows. Identity decides here, not the time.
    TimeStamp::SplitIntoDays(stamp, stamp, spans);
    TimeStamp::SplitIntoDays(nullptr, stamp, spans);
    TimeStamp::SplitIntoDays(stamp, nullptr, spans);
    TimeStamp::SplitIntoDays(nullptr, nullptr, spans);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0], previous);

    // A split appends to what the caller already holds.
    TimeStamp::SplitIntoDays(stamp, SharedAt(Utc(2024, 1, 2, 1)), spans);
    // From 10:00 on 1 January to 01:00 on 2 January there are two dates, so two spans join the one
    // already held.
    EXPECT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0], previous);
}

TEST_F(TimeStampTest, SpanSharesTheStampsItIsGiven) {
    auto begin = SharedAt(Utc(2024, 1, 1, 10));
    auto end = SharedAt(Utc(2024, 1, 1, 11));
    auto span = std::make_unique<TimeSpan>(begin, end);
    EXPECT_EQ(span->begin_, begin);
    EXPECT_EQ(span->end_, end);
    // The stamp is changed through the caller's pointer and the span sees 10:05, because it holds
    // the same object and no copy.
    begin->Add(Poco::Timespan::MINUTES, 5);
    EXPECT_EQ(Micros(*span->begin_), Utc(2024, 1, 1, 10, 5));
    // One owner is this test and the other is the span. After the span is gone the count is back
    // to 1, so it has released both stamps.
    EXPECT_EQ(begin.use_count(), 2);
    span.reset();
    EXPECT_EQ(begin.use_count(), 1);
    EXPECT_EQ(end.use_count(), 1);
}

// ---------------------------------------------------------------------------
// Arithmetic and elapsed time

TEST_F(TimeStampTest, AddsPlainMultiplesOfTheUnit) {
    struct Case {
        Poco::Timespan::TimeDiff unit;
        std::int32_t count;
        TimeVal expected;
    };
    // The single microsecond is there to be kept: every expected value carries it, and the
    // remainder check in the loop finds it even though the text form does not show it.
    const TimeVal base = Utc(2024, 3, 9, 12, 0, 0, 0, 1);
    const std::vector<Case> cases = {
        {Poco::Timespan::MINUTES, 3, Utc(2024, 3, 9, 12, 3, 0, 0, 1)},
        {Poco::Timespan::MINUTES, -3, Utc(2024, 3, 9, 11, 57, 0, 0, 1)},
        {Poco::Timespan::HOURS, 12, Utc(2024, 3, 10, 0, 0, 0, 0, 1)},
        {Poco::Timespan::SECONDS, -1, Utc(2024, 3, 9, 11, 59, 59, 0, 1)},
        // Days are 24 hours, also across a daylight-saving change of the local zone.
        {Poco::Timespan::DAYS, 2, Utc(2024, 3, 11, 12, 0, 0, 0, 1)},
        {Poco::Timespan::DAYS, -9, Utc(2024, 2, 29, 12, 0, 0, 0, 1)},
        {Poco::Timespan::DAYS, 0, base},
    };
    // Daylight saving starts in this zone on 10 March 2024, inside the two days added from 9
    // March. The result must still be 12:00 UTC on 11 March, 48 hours later.
    ZoneGuard guard(kNewYork);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.unit) + " x " + std::to_string(c.count));
        TimeStamp stamp = At(base);
        stamp.Add(c.unit, c.count);
        EXPECT_EQ(Text(Micros(stamp)), Text(c.expected));
        EXPECT_EQ(Micros(stamp) % 1000, 1);
    }
    // The minute count may be negative: 90 minutes lead from 12:00 to 13:30, and -720 back to
    // midnight of the same date.
    EXPECT_EQ(Micros(*TimeStamp::PlusMinutes(At(base), 90)), Utc(2024, 3, 9, 13, 30, 0, 0, 1));
    EXPECT_EQ(Micros(*TimeStamp::PlusMinutes(At(base), -720)), Utc(2024, 3, 9, 0, 0, 0, 0, 1));
}

TEST_F(TimeStampTest, NowPlusMillisecondsStartsFromTheClock) {
    // Starting at half a second makes the carry visible: plus 1500 ms gives exactly 2 seconds, and
    // minus 501 ms falls back into the last millisecond of May.
    const TimeVal now = Utc(2024, 6, 1, 0, 0, 0, 500);
    Clock::Set(Poco::Timestamp(now));
    EXPECT_EQ(Micros(*TimeStamp::NowPlusMillisecondsInt(1500)), Utc(2024, 6, 1, 0, 0, 2, 0));
    EXPECT_EQ(Micros(*TimeStamp::NowPlusMillisecondsInt(-501)), Utc(2024, 5, 31, 23, 59, 59, 999));
    // Thirty days are 2592000000 milliseconds, more than a 32-bit int holds. The LL on the first
    // factor makes the whole product 64 bits wide before it can overflow.
    EXPECT_EQ(Micros(*TimeStamp::NowPlusMilliseconds(30LL * 24 * 3600 * 1000)), Utc(2024, 7, 1, 0, 0, 0, 500));
    EXPECT_EQ(Micros(*TimeStamp::NowPlusMilliseconds(-1)), now - 1000);
}

TEST_F(TimeStampTest, IsElapsedComparesWithTheClock) {
    struct Case {
        const char* name;
        TimeVal now_minus_stamp;  // microseconds
        std::int32_t milliseconds;
        bool elapsed;
    };
    constexpr TimeVal kMs = 1000;
    constexpr TimeVal kDay = 24LL * 3600 * 1000 * kMs;
    // A stamp counts as elapsed once now minus stamp reaches the given milliseconds, equality
    // included. A stamp in the future has a negative distance: 1 second ahead, -1000 is reached
    // but -999 is not. The largest argument is about 24.8 days, so 30 days pass it and 20 do not,
    // which would go wrong if the conversion to microseconds overflowed 32 bits.
    const std::vector<Case> cases = {
        {"stamp equal to now, 0", 0, 0, true},
        {"stamp equal to now, 1", 0, 1, false},
        {"just under 1 ms", 999, 1, false},
        {"exactly 1 ms", kMs, 1, true},
        {"10 s past, 10 s", 10000 * kMs, 10000, true},
        {"10 s past, 10.001 s", 10000 * kMs, 10001, false},
        {"future by 1 us, 0", -1, 0, false},
        {"future by 1 s, 1", -1000 * kMs, 1, false},
        {"future by 1 s, -1000", -1000 * kMs, -1000, true},
        {"future by 1 s, -999", -1000 * kMs, -999, false},
        {"30 days past, largest argument", 30 * kDay, std::numeric_limits<std::int32_t>::max(), true},
        {"20 days past, largest argument", 20 * kDay, std::numeric_limits<std::int32_t>::max(), false},
    };
    const TimeVal now = Utc(2024, 6, 1, 12, 0, 0);
    Clock::Set(Poco::Timestamp(now));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The stamp is placed relative to the fixed clock, so a positive value in the table puts
        // it in the past.
        EXPECT_EQ(At(now - c.now_minus_stamp).IsElapsed(c.milliseconds), c.elapsed);
    }
}

TEST_F(TimeStampTest, IsElapsedFollowsTheAdvancingClock) {
    Clock::Set(Poco::Timestamp(Utc(2024, 6, 1, 12, 0, 0)));
    const auto deadline_base = TimeStamp::Now();
    EXPECT_FALSE(deadline_base->IsElapsed(500));
    // The clock advances in microseconds: 499999 is one short of the 500 milliseconds asked for,
    // and the single step after it reaches the limit exactly.
    Clock::Advance(499999);
    EXPECT_FALSE(deadline_base->IsElapsed(500));
    Clock::Advance(1);
    EXPECT_TRUE(deadline_base->IsElapsed(500));
}

}  // namespace
}  // namespace orvf
