#pragma once

#include <Poco/DateTime.h>
#include <Poco/Timespan.h>
#include <Poco/Timestamp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvf {

class TimeSpan;

// A point in time, microseconds in UTC since the Unix epoch. Stamps are
// values: a copy owns its own time and never follows the original.
// "Now" always comes from Clock::Now().
class TimeStamp {
public:
    // Now.
    TimeStamp();
    explicit TimeStamp(const Poco::Timestamp& value);
    // Whole seconds after the epoch.
    explicit TimeStamp(std::int64_t epoch_seconds);
    TimeStamp(const TimeStamp& other) = default;
    TimeStamp(TimeStamp&& other) = default;
    TimeStamp& operator=(const TimeStamp& other) = default;
    TimeStamp& operator=(TimeStamp&& other) = default;
    virtual ~TimeStamp();

    Poco::Timestamp GetTimestamp() const;
    Poco::DateTime ToDateTime() const;

    // "%Y%m%d%H%M%S" in UTC: the time text of the server messages.
    std::string ToUtcString() const;
    std::string ToString() const;
    // "%Y%m%d%H%M%S" in the process's local time zone.
    std::string ToLocalString() const;
    // "%Y-%m-%d %H:%M:%S" in UTC: the time text of the database tables.
    std::string ToDateTimeString() const;
    // "%Y-%m-%d %H:%M:%S.%i" in UTC.
    std::string ToDateTimeMillisString() const;

    // Poco::DateTimeFormatter formats, in UTC.
    std::string Format(const std::string& format) const;
    std::string FormatUtc(const std::string& format) const;
    // Poco::DateTimeFormatter formats, in the process's local time zone
    // (TZ, or /etc/localtime when TZ is not set), re-read on every call.
    std::string FormatLocal(const std::string& format) const;
    std::string FormatLocalTime(const std::string& format) const;

    static std::unique_ptr<TimeStamp> Now();
    static std::unique_ptr<TimeStamp> NowPlusMillisecondsInt(std::int32_t milliseconds);
    static std::unique_ptr<TimeStamp> NowPlusMilliseconds(std::int64_t milliseconds);
    // Seconds below 30 are dropped, 30 and more go up to the next minute;
    // the fraction of the second is kept.
    static std::unique_ptr<TimeStamp> NowRoundedToMinute();
    static std::unique_ptr<TimeStamp> RoundToMinute(const TimeStamp& stamp);
    // The next boundary of a grid of that many minutes (counted within the
    // UTC hour) strictly after the stamp; the microseconds are kept.
    // Throws Poco::InvalidArgumentException unless minutes is positive.
    static std::unique_ptr<TimeStamp> NextIntervalBoundary(std::int32_t minutes, const TimeStamp& stamp);
    // 00:00:00 UTC of the stamp's UTC date, plus that many days of 24 hours.
    static std::unique_ptr<TimeStamp> DayStart(const TimeStamp& stamp, std::int32_t days);
    static std::unique_ptr<TimeStamp> PlusMinutes(const TimeStamp& stamp, std::int32_t minutes);

    // Each reads its text as UTC and throws Poco::SyntaxException when the
    // text is not exactly in that form or names no real date and time.
    static std::unique_ptr<TimeStamp> ParseCompact(const std::string& text);        // "%Y%m%d%H%M%S"
    static std::unique_ptr<TimeStamp> ParseDateTime(const std::string& text);       // "%Y-%m-%d %H:%M:%S"
    static std::unique_ptr<TimeStamp> ParseDateTimeMillis(const std::string& text); // "%Y-%m-%d %H:%M:%S.%i"

    // Whole seconds since the epoch (rounded down); 0 for an empty pointer.
    static std::int64_t ToEpochSeconds(const std::shared_ptr<TimeStamp>& stamp);
    // stamp - other, in microseconds.
    static std::int64_t MicrosecondsSince(const TimeStamp& stamp, const TimeStamp& other);

    // The day start of every UTC date from first's to last's, both included,
    // ascending; empty when first lies on a later date than last.
    static std::unique_ptr<std::vector<std::shared_ptr<TimeStamp>>> ListDays(const TimeStamp& first,
                                                                             const TimeStamp& last);
    // Appends one span per UTC date of [begin, end]: [begin, 23:59:59 of its
    // date], whole dates [00:00:00, 23:59:59], then [00:00:00, end] whose end
    // is the given end pointer itself. Appends nothing for an empty pointer,
    // for begin and end being one object, or for begin on a later date.
    static void SplitIntoDays(const std::shared_ptr<TimeStamp>& begin, const std::shared_ptr<TimeStamp>& end,
                              std::vector<std::shared_ptr<TimeSpan>>& spans);

    // In place: 00:00:00.000000 UTC of the stamp's UTC date.
    void TruncateToDay();
    // In place: TruncateToDay, then 9 hours back (the start of the UTC+9
    // date that has the same number as the stamp's UTC date).
    void TruncateToJstDay();
    // In place: plus count times unit (e.g. Poco::Timespan::MINUTES).
    void Add(Poco::Timespan::TimeDiff unit, std::int32_t count);
    // Only the exact argument types above are accepted, so that a call with
    // the count and the unit swapped cannot compile.
    template <class Unit, class Count>
    void Add(Unit, Count) = delete;

    // Same UTC date.
    bool IsSameDay(const TimeStamp& other) const;
    // At least that many milliseconds have passed since the stamp, counted in
    // 64 bits: a stamp in the future gives false for 0 and above.
    bool IsElapsed(std::int32_t milliseconds) const;

    bool operator<(const TimeStamp& other) const;
    bool operator<=(const TimeStamp& other) const;
    bool operator>(const TimeStamp& other) const;
    bool operator>=(const TimeStamp& other) const;
    bool operator==(const TimeStamp& other) const;
    bool operator!=(const TimeStamp& other) const;

private:
    Poco::Timestamp value_;
};

}  // namespace orvf
