/*
 * Does calendar arithmetic, formatting and strict parsing on one 64-bit count of microseconds
 * since the epoch. The static operations that yield stamps take the count out of their argument or
 * the clock, compute on plain integers with the local helpers and wrap the result in a new stamp;
 * the truncating and adding members change their own stamp instead. Divisions go through the floor
 * helpers and shifts through the saturating ones, so dates before 1970 and values near the ends of
 * the range follow the same rules. Local time matters only when text is formatted.
 */
#include "foundation/TimeStamp.h"

#include "foundation/Clock.h"
#include "foundation/TimeSpan.h"

#include <Poco/DateTimeFormatter.h>
#include <Poco/DateTimeParser.h>
#include <Poco/Exception.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <string>

namespace orvf {

namespace {

using TimeVal = Poco::Timestamp::TimeVal;

constexpr TimeVal kMillisecond = 1000;
constexpr TimeVal kSecond = 1000 * kMillisecond;
constexpr TimeVal kMinute = 60 * kSecond;
constexpr TimeVal kHour = 60 * kMinute;
constexpr TimeVal kDay = 24 * kHour;

constexpr TimeVal kMinValue = std::numeric_limits<TimeVal>::min();
constexpr TimeVal kMaxValue = std::numeric_limits<TimeVal>::max();

const char* const kCompactFormat = "%Y%m%d%H%M%S";
const char* const kDateTimeFormat = "%Y-%m-%d %H:%M:%S";
const char* const kDateTimeMillisFormat = "%Y-%m-%d %H:%M:%S.%i";

// Calendar fields are counted from the floor, so that times before the
// epoch fall on the right day, minute and second.
TimeVal FloorDiv(TimeVal value, TimeVal divisor) {
    // C++ division cuts toward zero, so a negative remainder means the quotient is one too high:
    // -1 / kSecond gives 0 and is corrected to -1. The divisor must be positive.
    TimeVal quotient = value / divisor;
    if (value % divisor < 0) {
        --quotient;
    }
    return quotient;
}

// Partner of FloorDiv: for a positive divisor the rest lies in [0, divisor). For -1 and kSecond it
// is 999999, matching 23:59:59.999999 on the day before the epoch.
TimeVal FloorMod(TimeVal value, TimeVal divisor) {
    TimeVal rest = value % divisor;
    if (rest < 0) {
        rest += divisor;
    }
    return rest;
}

// Arithmetic on stamps saturates at the ends of the range instead of
// wrapping around to the other end.
TimeVal Shift(TimeVal value, TimeVal delta) {
    TimeVal result = 0;
    if (__builtin_add_overflow(value, delta, &result)) {
        // A sum can only overflow in the direction of delta, so the sign of delta alone picks the
        // end.
        return delta > 0 ? kMaxValue : kMinValue;
    }
    return result;
}

// Saturates the product first and then the sum. An overflowing product has no zero factor, so
// equal signs mean it was positive.
TimeVal Shift(TimeVal value, TimeVal count, TimeVal unit) {
    TimeVal delta = 0;
    if (__builtin_mul_overflow(count, unit, &delta)) {
        return (count > 0) == (unit > 0) ? kMaxValue : kMinValue;
    }
    return Shift(value, delta);
}

// Same saturation for a subtraction; here the larger operand tells the sign of the true result.
TimeVal Difference(TimeVal value, TimeVal other) {
    TimeVal result = 0;
    if (__builtin_sub_overflow(value, other, &result)) {
        return value > other ? kMaxValue : kMinValue;
    }
    return result;
}

// Takes off the time of day, also before the epoch: one hour before it, the rest is 23 hours and
// the result is minus 24 hours, the midnight before.
TimeVal DayStartOf(TimeVal value) {
    return Shift(value, -FloorMod(value, kDay));
}

// The zone's offset from UTC at that time, as the C library knows it: this
// follows daylight saving, half-hour offsets and past changes of a zone's
// standard offset. tzset() picks up a changed TZ or /etc/localtime.
int LocalOffsetSeconds(TimeVal value) {
    ::tzset();
    // Where time_t is narrower than 64 bits, the plain cast below would wrap to an unrelated date;
    // clamping uses the nearest time it can hold.
    const TimeVal seconds = std::clamp<TimeVal>(FloorDiv(value, kSecond),
                                                std::numeric_limits<std::time_t>::min(),
                                                std::numeric_limits<std::time_t>::max());
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (::localtime_r(&time, &parts) == nullptr) {
        // A time the C library cannot convert is shown with offset 0, that is, in UTC.
        return 0;
    }
    return static_cast<int>(parts.tm_gmtoff);
}

std::string FormatInLocalZone(TimeVal value, const std::string& format) {
    const int offset = LocalOffsetSeconds(value);
    // The formatter prints the fields it is given, so the value is moved to local time first:
    // 15:00 UTC at an offset of 32400 seconds becomes 00:00 of the next day. The offset passed
    // below only fills in zone specifiers in the format and does not move the time again.
    const Poco::DateTime local{Poco::Timestamp(Shift(value, offset, kSecond))};
    return Poco::DateTimeFormatter::format(local, format, offset);
}

// Poco's parser skips characters it does not expect, takes fewer digits
// than a field has and ignores whatever follows the last field; a text is
// accepted only when formatting the result gives exactly that text back.
std::unique_ptr<TimeStamp> ParseExactly(const std::string& format, const std::string& text) {
    Poco::DateTime parsed{Poco::Timestamp(0)};
    try {
        int zone_differential = 0;
        Poco::DateTimeParser::parse(format, text, parsed, zone_differential);
    } catch (const Poco::SyntaxException&) {
        // Passed on unchanged; without this clause the wider handler below would catch it too and
        // wrap it again. Other Poco errors become a SyntaxException, so callers have one type to
        // catch.
        throw;
    } catch (const Poco::Exception& error) {
        throw Poco::SyntaxException(error.displayText(), text);
    }
    // Written back from the time value, not from the fields: a leap second
    // ":60" would otherwise pass as the next minute.
    const Poco::Timestamp value = parsed.timestamp();
    // "2024-1-5 07:08:09" parses, but is written back as "2024-01-05 07:08:09" and therefore
    // refused.
    if (Poco::DateTimeFormatter::format(value, format) != text) {
        throw Poco::SyntaxException("Not a date and time in the form " + format, text);
    }
    return std::make_unique<TimeStamp>(value);
}

}  // namespace

TimeStamp::TimeStamp() : value_(Clock::Now()) {}

TimeStamp::TimeStamp(const Poco::Timestamp& value) : value_(value) {}

// Seconds too large to be counted in microseconds saturate at the end of the range.
TimeStamp::TimeStamp(std::int64_t epoch_seconds) : value_(Shift(0, epoch_seconds, kSecond)) {}

TimeStamp::~TimeStamp() = default;

Poco::Timestamp TimeStamp::GetTimestamp() const {
    return value_;
}

Poco::DateTime TimeStamp::ToDateTime() const {
    return Poco::DateTime(value_);
}

std::string TimeStamp::ToUtcString() const {
    return FormatUtc(kCompactFormat);
}

std::string TimeStamp::ToString() const {
    return FormatUtc(kCompactFormat);
}

std::string TimeStamp::ToLocalString() const {
    return FormatLocal(kCompactFormat);
}

std::string TimeStamp::ToDateTimeString() const {
    return FormatUtc(kDateTimeFormat);
}

// Digits below the millisecond are lost, so a stamp read back from this text can differ from the
// original by less than a millisecond.
std::string TimeStamp::ToDateTimeMillisString() const {
    return FormatUtc(kDateTimeMillisFormat);
}

std::string TimeStamp::Format(const std::string& format) const {
    return FormatUtc(format);
}

std::string TimeStamp::FormatUtc(const std::string& format) const {
    return Poco::DateTimeFormatter::format(value_, format, Poco::DateTimeFormatter::UTC);
}

std::string TimeStamp::FormatLocal(const std::string& format) const {
    return FormatInLocalZone(value_.epochMicroseconds(), format);
}

std::string TimeStamp::FormatLocalTime(const std::string& format) const {
    return FormatLocal(format);
}

std::unique_ptr<TimeStamp> TimeStamp::Now() {
    return std::make_unique<TimeStamp>(Clock::Now());
}

std::unique_ptr<TimeStamp> TimeStamp::NowPlusMillisecondsInt(std::int32_t milliseconds) {
    return NowPlusMilliseconds(milliseconds);
}

std::unique_ptr<TimeStamp> TimeStamp::NowPlusMilliseconds(std::int64_t milliseconds) {
    return std::make_unique<TimeStamp>(
        Poco::Timestamp(Shift(Clock::Now().epochMicroseconds(), milliseconds, kMillisecond)));
}

std::unique_ptr<TimeStamp> TimeStamp::NowRoundedToMinute() {
    return RoundToMinute(TimeStamp(Clock::Now()));
}

// Moves by whole seconds only, which is why the fraction survives: 12:00:29.9 goes back 29 seconds
// to 12:00:00.9, and 12:00:30.2 goes forward 30 seconds to 12:01:00.2.
std::unique_ptr<TimeStamp> TimeStamp::RoundToMinute(const TimeStamp& stamp) {
    const TimeVal value = stamp.value_.epochMicroseconds();
    const TimeVal seconds = FloorMod(value, kMinute) / kSecond;
    const TimeVal delta = seconds < 30 ? -seconds : 60 - seconds;
    return std::make_unique<TimeStamp>(Poco::Timestamp(Shift(value, delta, kSecond)));
}

std::unique_ptr<TimeStamp> TimeStamp::NextIntervalBoundary(std::int32_t minutes, const TimeStamp& stamp) {
    if (minutes <= 0) {
        throw Poco::InvalidArgumentException("Interval minutes must be positive", std::to_string(minutes));
    }
    const TimeVal value = stamp.value_.epochMicroseconds();
    const TimeVal minute = FloorMod(value, kHour) / kMinute;
    const TimeVal second = FloorMod(value, kMinute) / kSecond;
    const TimeVal millisecond = FloorMod(value, kSecond) / kMillisecond;
    // For 15 minutes and 10:07:20.500 this is (15 - 7) * 60000 - 20000 - 500 = 459500 ms, which
    // leads to 10:15:00.000. A stamp already on a boundary has a remainder of 0 and moves a full
    // interval, so 10:15 gives 10:30. The 64-bit operands keep large intervals from overflowing.
    const TimeVal delta_ms = (minutes - minute % minutes) * 60000 - second * 1000 - millisecond;
    return std::make_unique<TimeStamp>(Poco::Timestamp(Shift(value, delta_ms, kMillisecond)));
}

// Negative days go back: -1 gives the midnight before the stamp's own date.
std::unique_ptr<TimeStamp> TimeStamp::DayStart(const TimeStamp& stamp, std::int32_t days) {
    const TimeVal start = DayStartOf(stamp.value_.epochMicroseconds());
    return std::make_unique<TimeStamp>(Poco::Timestamp(Shift(start, days, kDay)));
}

std::unique_ptr<TimeStamp> TimeStamp::PlusMinutes(const TimeStamp& stamp, std::int32_t minutes) {
    return std::make_unique<TimeStamp>(Poco::Timestamp(Shift(stamp.value_.epochMicroseconds(), minutes, kMinute)));
}

std::unique_ptr<TimeStamp> TimeStamp::ParseCompact(const std::string& text) {
    return ParseExactly(kCompactFormat, text);
}

std::unique_ptr<TimeStamp> TimeStamp::ParseDateTime(const std::string& text) {
    return ParseExactly(kDateTimeFormat, text);
}

std::unique_ptr<TimeStamp> TimeStamp::ParseDateTimeMillis(const std::string& text) {
    return ParseExactly(kDateTimeMillisFormat, text);
}

// Rounds down before the epoch too: half a second before it gives -1, not 0. The 0 for an empty
// pointer cannot be told from the epoch itself.
std::int64_t TimeStamp::ToEpochSeconds(const std::shared_ptr<TimeStamp>& stamp) {
    if (!stamp) {
        return 0;
    }
    return FloorDiv(stamp->value_.epochMicroseconds(), kSecond);
}

std::int64_t TimeStamp::MicrosecondsSince(const TimeStamp& stamp, const TimeStamp& other) {
    return Difference(stamp.value_.epochMicroseconds(), other.value_.epochMicroseconds());
}

std::unique_ptr<std::vector<std::shared_ptr<TimeStamp>>> TimeStamp::ListDays(const TimeStamp& first,
                                                                             const TimeStamp& last) {
    auto days = std::make_unique<std::vector<std::shared_ptr<TimeStamp>>>();
    const TimeVal last_start = DayStartOf(last.value_.epochMicroseconds());
    for (TimeVal day = DayStartOf(first.value_.epochMicroseconds()); day <= last_start; day += kDay) {
        days->push_back(std::make_shared<TimeStamp>(Poco::Timestamp(day)));
        // Leaves before the loop's day += kDay could overflow, which would be undefined for a
        // signed value.
        if (day > kMaxValue - kDay) {
            break;
        }
    }
    return days;
}

void TimeStamp::SplitIntoDays(const std::shared_ptr<TimeStamp>& begin, const std::shared_ptr<TimeStamp>& end,
                              std::vector<std::shared_ptr<TimeSpan>>& spans) {
    // Compares the pointers, not the times: two separate stamps with equal times still yield one
    // span.
    if (!begin || !end || begin == end) {
        return;
    }
    const TimeVal end_day = FloorDiv(end->value_.epochMicroseconds(), kDay);
    TimeVal cursor = begin->value_.epochMicroseconds();
    if (FloorDiv(cursor, kDay) > end_day) {
        return;
    }
    // From 1 January 22:00 to 3 January 01:00 this adds 22:00 to 23:59:59 and the whole of 2
    // January; the last span, 00:00 to 01:00, follows after the loop. The cursor moves to the next
    // midnight each round and so reaches end_day, because a begin on a later date was turned away
    // above.
    while (FloorDiv(cursor, kDay) != end_day) {
        const TimeVal day_start = DayStartOf(cursor);
        spans.push_back(std::make_shared<TimeSpan>(std::make_shared<TimeStamp>(Poco::Timestamp(cursor)),
                                                   std::make_shared<TimeStamp>(Poco::Timestamp(
                                                       day_start + kDay - kSecond))));
        cursor = day_start + kDay;
    }
    // Shares the caller's end stamp, so a later change to that object shows in this span; the
    // other stamps are new objects.
    spans.push_back(std::make_shared<TimeSpan>(std::make_shared<TimeStamp>(Poco::Timestamp(cursor)), end));
}

void TimeStamp::TruncateToDay() {
    value_ = Poco::Timestamp(DayStartOf(value_.epochMicroseconds()));
}

// 10 May 20:00 UTC is first cut to 10 May 00:00 and then becomes 9 May 15:00 UTC, which is
// midnight of 10 May at UTC+9. Cutting must come first, or the 9 hours could change the date.
void TimeStamp::TruncateToJstDay() {
    TruncateToDay();
    value_ = Poco::Timestamp(Shift(value_.epochMicroseconds(), -9, kHour));
}

// A negative count goes back in time; a result out of range stops at the end of the range.
void TimeStamp::Add(Poco::Timespan::TimeDiff unit, std::int32_t count) {
    value_ = Poco::Timestamp(Shift(value_.epochMicroseconds(), count, unit));
}

bool TimeStamp::IsSameDay(const TimeStamp& other) const {
    return FloorDiv(value_.epochMicroseconds(), kDay) == FloorDiv(other.value_.epochMicroseconds(), kDay);
}

bool TimeStamp::IsElapsed(std::int32_t milliseconds) const {
    // Compared in microseconds, so that 0 means "not later than now" even for
    // a stamp less than a millisecond ahead.
    const TimeVal elapsed = Difference(Clock::Now().epochMicroseconds(), value_.epochMicroseconds());
    // Widened before multiplying, since anything above 2147483 ms would overflow 32 bits in
    // microseconds.
    return elapsed >= static_cast<TimeVal>(milliseconds) * kMillisecond;
}

bool TimeStamp::operator<(const TimeStamp& other) const {
    return value_ < other.value_;
}

bool TimeStamp::operator<=(const TimeStamp& other) const {
    return value_ <= other.value_;
}

bool TimeStamp::operator>(const TimeStamp& other) const {
    return value_ > other.value_;
}

bool TimeStamp::operator>=(const TimeStamp& other) const {
    return value_ >= other.value_;
}

// Compares full microseconds, so two stamps that print the same text can still be unequal.
bool TimeStamp::operator==(const TimeStamp& other) const {
    return value_ == other.value_;
}

bool TimeStamp::operator!=(const TimeStamp& other) const {
    return value_ != other.value_;
}

}  // namespace orvf
