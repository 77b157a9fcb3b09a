// The main loop's power decision as a table: every combination of pending
// signals, power state and wanted logging, and the signal orders that lead
// to them.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/PowerStateMachine.h"

namespace orvf {
namespace {

using Work = PowerStateMachine::Work;
constexpr std::uint32_t kNone = 0;
constexpr std::uint32_t kOutage = PowerStateMachine::kOutagePending;
constexpr std::uint32_t kRecovery = PowerStateMachine::kRecoveryPending;
constexpr std::uint32_t kBoth = kOutage | kRecovery;

const char* WorkName(Work work) {
    switch (work) {
        case Work::kNone: return "none";
        case Work::kPowerOff: return "power-off";
        case Work::kPowerOn: return "power-on";
    }
    return "?";
}

struct DecisionRow {
    std::uint32_t signals;
    bool powered_off;
    bool logging;
    Work work;
    bool powered_off_after;
    bool restart_logging;
};

TEST(PowerStateTest, EveryCombinationOfSignalsStateAndLogging) {
    const std::vector<DecisionRow> rows = {
        // Power on, nothing or only a return pending: nothing to do.
        {kNone, false, false, Work::kNone, false, false},
        {kNone, false, true, Work::kNone, false, false},
        {kRecovery, false, false, Work::kNone, false, false},
        {kRecovery, false, true, Work::kNone, false, false},
        // Power on, a failure: the power-off work, whatever logging does.
        {kOutage, false, false, Work::kPowerOff, true, false},
        {kOutage, false, true, Work::kPowerOff, true, false},
        // Power on, a failure then a return: they cancel out.
        {kBoth, false, false, Work::kNone, false, false},
        {kBoth, false, true, Work::kNone, false, false},
        // Power off, nothing or a repeated failure: stays off.
        {kNone, true, false, Work::kNone, true, false},
        {kNone, true, true, Work::kNone, true, false},
        {kOutage, true, false, Work::kNone, true, false},
        {kOutage, true, true, Work::kNone, true, false},
        // Power off, a return (alone or after a failure): the power-on work;
        // logging restarts only when it is wanted.
        {kRecovery, true, false, Work::kPowerOn, false, false},
        {kRecovery, true, true, Work::kPowerOn, false, true},
        {kBoth, true, false, Work::kPowerOn, false, false},
        {kBoth, true, true, Work::kPowerOn, false, true},
    };
    for (const DecisionRow& row : rows) {
        SCOPED_TRACE("signals " + std::to_string(row.signals) + (row.powered_off ? " off" : " on") +
                     (row.logging ? " logging" : " not logging"));
        const PowerStateMachine::Decision decision =
            PowerStateMachine::Decide(row.signals, row.powered_off, row.logging);
        EXPECT_EQ(WorkName(row.work), std::string(WorkName(decision.work)));
        EXPECT_EQ(row.powered_off_after, decision.powered_off);
        EXPECT_EQ(row.restart_logging, decision.restart_logging);
    }
}

// Signals in arrival order within one pass; 'P' a failure, 'R' a return.
std::uint32_t Pending(const std::string& order) {
    std::uint32_t pending = 0;
    for (char signal : order) {
        pending = signal == 'P' ? PowerStateMachine::AfterOutage(pending) : PowerStateMachine::AfterRecovery(pending);
    }
    return pending;
}

struct OrderRow {
    std::string order;
    bool powered_off;
    Work work;
};

TEST(PowerStateTest, TheLastSignalOfAPassWins) {
    const std::vector<OrderRow> rows = {
        {"PR", false, Work::kNone},       // failure and return within one sleep
        {"RP", false, Work::kPowerOff},   // a stray return is dropped by the failure
        {"RRP", false, Work::kPowerOff},
        {"PP", false, Work::kPowerOff},
        {"PRP", false, Work::kPowerOff},
        {"R", false, Work::kNone},        // return without a failure
        {"PR", true, Work::kPowerOn},     // power came back last
        {"RP", true, Work::kNone},        // failed again last: stays off
        {"PRPR", true, Work::kPowerOn},
        {"P", true, Work::kNone},
    };
    for (const OrderRow& row : rows) {
        SCOPED_TRACE(row.order + (row.powered_off ? " while off" : " while on"));
        EXPECT_EQ(WorkName(row.work),
                  std::string(WorkName(PowerStateMachine::Decide(Pending(row.order), row.powered_off, true).work)));
    }
}

}  // namespace
}  // namespace orvf
