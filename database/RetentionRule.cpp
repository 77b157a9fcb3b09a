/*
 * Works out which stored items go, either for their age or to free space. For age, the items yield
 * a reference time, the reference and the day count yield a limit, and each item is tested against
 * that limit. The choice for space uses neither the limit nor the unsent counts, only dates and
 * sizes.
 */
#include "database/RetentionRule.h"

#include <algorithm>
#include <numeric>

#include "foundation/TimeStamp.h"

namespace orvf {

namespace {

// One day in microseconds, the unit of Poco::Timestamp; the product, 86,400,000,000, does not fit
// 32 bits, hence the LL.
constexpr Poco::Timestamp::TimeDiff kDay = 86400LL * 1000000LL;

}  // namespace

RetentionRule RetentionRule::WholeDays(int days) { return RetentionRule(days < 0 ? 0 : days, true); }

RetentionRule RetentionRule::Exact(int days) { return RetentionRule(days < 0 ? 0 : days, false); }

Poco::Timestamp RetentionRule::Reference(const Poco::Timestamp& now, const Poco::Timestamp* newest_sent) {
    if (newest_sent == nullptr || now < *newest_sent) return now;
    return *newest_sent;
}

// With 3 whole days and a reference on 10 March, the limit is 8 March 00:00: the file of 7 March
// may go, those of the 8th to the 10th stay. With 0 days the limit is the start of the next day,
// so the reference date may go too.
Poco::Timestamp RetentionRule::Limit(const Poco::Timestamp& now, const Poco::Timestamp* newest_sent) const {
    const Poco::Timestamp reference = Reference(now, newest_sent);
    if (!whole_days_) return reference - static_cast<Poco::Timestamp::TimeDiff>(days_) * kDay;
    // The day `days_` dates back goes with the older ones: every date before
    // the one after it.
    return TimeStamp::DayStart(TimeStamp(reference), -(days_ - 1))->GetTimestamp();
}

Poco::Timestamp RetentionRule::Limit(const std::vector<Item>& items, const Poco::Timestamp& now) const {
    const Item* newest = nullptr;
    for (const Item& item : items) {
        if (item.holds_sent && item.date <= now && (newest == nullptr || newest->date < item.date)) newest = &item;
    }
    return Limit(now, newest != nullptr ? &newest->date : nullptr);
}

bool RetentionRule::Expires(const Item& item, const Poco::Timestamp& limit) {
    // Testing for exactly 0 also keeps items whose count is kUnknown (-1). An item dated exactly
    // at the limit stays.
    return item.unsent == 0 && item.date < limit;
}

std::vector<std::size_t> RetentionRule::Expired(const std::vector<Item>& items, const Poco::Timestamp& now) const {
    const Poco::Timestamp limit = Limit(items, now);
    std::vector<std::size_t> expired;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (Expires(items[i], limit)) expired.push_back(i);
    }
    return expired;
}

std::vector<std::size_t> RetentionRule::ForSpace(const std::vector<Item>& items, std::uint64_t needed,
                                                 const Poco::Timestamp& now) {
    std::vector<std::size_t> chosen;
    if (needed == 0 || items.empty()) return chosen;
    // Being written: the newest date present, and today's and later ones.
    Poco::Timestamp newest = items.front().date;
    for (const Item& item : items) newest = std::max(newest, item.date);
    const Poco::Timestamp today = TimeStamp::DayStart(TimeStamp(now), 0)->GetTimestamp();
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), 0);
    // Stable, so items of the same date keep the order of the list.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return items[a].date < items[b].date; });
    std::uint64_t freed = 0;
    for (const std::size_t i : order) {
        // Checked before each item is added: with 100 bytes needed and items of 60 each, two are
        // chosen and 120 bytes freed.
        if (freed >= needed) break;
        if (items[i].date >= newest || items[i].date >= today) continue;
        chosen.push_back(i);
        freed += items[i].bytes;
    }
    return chosen;
}

}  // namespace orvf
