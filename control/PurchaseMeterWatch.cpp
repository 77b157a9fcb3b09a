#include "control/PurchaseMeterWatch.h"

#include <algorithm>

#include "settings/LoggerSettingXmlManager.h"

namespace orvf {

namespace {

// Where the count of identical sets stops: far beyond any rule.
constexpr std::int32_t kMostSets = 1000000;

}  // namespace

PurchaseMeterWatch::FrozenRule PurchaseMeterWatch::ReadFrozenRule() {
    LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
    FrozenRule rule;
    rule.sets = settings->GetPurchaseMeterFrozenCount();
    rule.rate_change = static_cast<double>(settings->GetPurchaseMeterFrozenRateChange());
    return rule;
}

void PurchaseMeterWatch::SetFrozenRule(const FrozenRule& rule) { rule_ = rule; }

PurchaseMeterWatch::Change PurchaseMeterWatch::Observe(const std::vector<double>& raw, double rate) {
    if (raw.empty()) return Change::kNone;
    // A reading that is no number never equals anything, so it never
    // freezes a set.
    if (last_.empty() || raw != last_) {
        last_ = raw;
        identical_ = 1;
        rate_min_ = rate;
        rate_max_ = rate;
        if (!frozen_) return Change::kNone;
        frozen_ = false;
        return Change::kThawed;
    }
    if (identical_ < kMostSets) ++identical_;
    rate_min_ = std::min(rate_min_, rate);
    rate_max_ = std::max(rate_max_, rate);
    if (!frozen_ && identical_ >= rule_.sets && rate_max_ - rate_min_ >= rule_.rate_change) {
        frozen_ = true;
        return Change::kFroze;
    }
    return Change::kNone;
}

void PurchaseMeterWatch::Reset() {
    last_.clear();
    identical_ = 0;
    rate_min_ = 0.0;
    rate_max_ = 0.0;
    frozen_ = false;
}

}  // namespace orvf
