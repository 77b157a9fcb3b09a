#pragma once

#include <cstdint>
#include <vector>

namespace orvf {

// What the output control and the self-consumption control judge their
// purchase meters by before they raise the rate on a reading.
//
// A meter is silent when no fresh reading came for kSilentCycles of its
// polling cycles. It is frozen when complete set after complete set of raw
// readings (every meter the same raw value as in the set before) came while
// the output rate moved by at least the rule's share: a meter that sees the
// plant moves with it, so a gateway or a meter repeating its last reading is
// no reading at all. Either way the readings are stale: the controls leave
// the purchase-based raise, lower one step a cycle, and climb again only on
// fresh readings.
//
// Keeps no lock of its own: its owner calls it under its own.
class PurchaseMeterWatch {
public:
    // Polling cycles without a fresh reading after which a meter is silent.
    static constexpr std::int32_t kSilentCycles = 3;

    struct FrozenRule {
        std::int32_t sets = 5;     // identical sets in a row, the first included
        double rate_change = 5.0;  // percent the rate moved across them
    };
    // The rule of the daemon settings.
    static FrozenRule ReadFrozenRule();

    enum class Change { kNone, kFroze, kThawed };

    void SetFrozenRule(const FrozenRule& rule);
    // One complete set of raw readings and the rate in force when it is
    // used. Answers whether the meter froze or thawed with it.
    Change Observe(const std::vector<double>& raw, double rate);
    bool IsFrozen() const { return frozen_; }
    // Sets in the present run of identical ones.
    std::int32_t GetIdenticalSets() const { return identical_; }
    // Forgets the readings: the next set starts a new run.
    void Reset();

private:
    FrozenRule rule_;
    std::vector<double> last_;
    std::int32_t identical_ = 0;
    double rate_min_ = 0.0;
    double rate_max_ = 0.0;
    bool frozen_ = false;
};

}  // namespace orvf
