#pragma once

#include <Poco/Timestamp.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvf {

// How long the databases that are uploaded keep what they hold: one rule for
// the summary, the status log and the output-control and relay histories, in
// the way of a log channel's purge strategy. A database lists what it holds
// (its day files, or the rows of a one-file history) as items; the rule says
// which of them go.
//
// - An item that still holds unsent rows never goes for its age: its rows
//   would never reach the server.
// - Age is judged against the newest date that holds sent rows (now when
//   nothing was sent); sent rows dated after now do not count. A file that
//   a wrong clock dated a year ahead holds no sent row until it has been
//   uploaded, and none that counts while the clock is right again, so it
//   cannot push the real days out; a clock set back only keeps more.
// - When the medium is short of space the oldest go first, unsent rows or
//   not, except the items being written: those of the newest date present
//   and those of today or later.
//
// The rule only decides; it reads no file and removes nothing.
class RetentionRule {
public:
    // Rows that could not be counted (the file was busy).
    static constexpr std::int64_t kUnknown = -1;

    struct Item {
        // A day file: 00:00 UTC of its date. A row: its time.
        Poco::Timestamp date;
        // Rows not sent yet, or kUnknown (not counted, or the file was
        // busy); only an item known to hold none goes for its age.
        std::int64_t unsent = kUnknown;
        // Whether it holds rows that were sent.
        bool holds_sent = false;
        std::uint64_t bytes = 0;
    };

    // Day files: the file dated `days` days before the reference date, and
    // every older one, may go; the reference date and the `days` - 1 dates
    // before it stay.
    static RetentionRule WholeDays(int days);
    // Rows: a row older than `days` x 24 hours before the reference may go.
    static RetentionRule Exact(int days);

    // The date age is judged against: the newest date holding sent rows
    // (none given: now). newest_sent must not be later than now; a later one
    // counts as now.
    static Poco::Timestamp Reference(const Poco::Timestamp& now, const Poco::Timestamp* newest_sent);
    // Items dated before the limit may go for their age.
    Poco::Timestamp Limit(const Poco::Timestamp& now, const Poco::Timestamp* newest_sent) const;
    // The limit for items that say whether they hold sent rows.
    Poco::Timestamp Limit(const std::vector<Item>& items, const Poco::Timestamp& now) const;
    // Whether an item goes for its age under the limit.
    static bool Expires(const Item& item, const Poco::Timestamp& limit);
    // The indexes of the items that go for their age, in the items' order.
    std::vector<std::size_t> Expired(const std::vector<Item>& items, const Poco::Timestamp& now) const;
    // The indexes of the items that go to free at least `needed` bytes,
    // oldest first; fewer when the items not being written do not hold as
    // much. Nothing when needed is 0.
    static std::vector<std::size_t> ForSpace(const std::vector<Item>& items, std::uint64_t needed,
                                             const Poco::Timestamp& now);

    int Days() const { return days_; }

private:
    RetentionRule(int days, bool whole_days) : days_(days), whole_days_(whole_days) {}

    int days_;
    bool whole_days_;
};

}  // namespace orvf
