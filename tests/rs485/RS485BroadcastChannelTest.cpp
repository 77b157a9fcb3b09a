// The passes of a self-consumption broadcast channel under the settable
// monotonic clock, with the exchange left out: which rule each pass takes,
// what it sends and how long the cycle thread then sleeps. And the stop
// commands the channel stores in, and clears from, the simulated board.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "OrvfcdSimulator.h"
#include "SimulatedBoard.h"
#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "rs485/AngifWrapper.h"
#include "rs485/BroadcastTestSupport.h"
#include "rs485/CtifWrapper.h"
#include "rs485/DeviceComProcessAccessData.h"
#include "rs485/RS485ChannelController.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/VaildTimeManager.h"
#include "support/LogCapture.h"

namespace orvf {
namespace {

using namespace channel_test;
using namespace broadcast_test;
using orvf_board_sim::SimulatedBoard;
using Library = BoardInterface::Library;
using Access = DeviceComProcessAccessData;

// A broadcast channel whose passes the test runs itself, one at a time; its
// synchronous sends answer success at once and note what they carried.
class PassProbe : public RS485ChannelController {
public:
    using RS485ChannelController::RS485ChannelController;
    ~PassProbe() override { Stop(); }

    // The cycle thread idles until Stop.
    void Execute() override {}
    int GetInterval() override { return 600000; }

    void Pass() { RS485ChannelController::Execute(); }
    int PassInterval() { return RS485ChannelController::GetInterval(); }
    // "B" per broadcast, the slot's address per poll, since the last call.
    std::string TakeSent() {
        std::string sent;
        sent.swap(sent_);
        return sent;
    }

protected:
    std::optional<int> PostAndWait(RS485AccessRequest::Ptr request, std::future<int>, std::int64_t) override {
        request->Cancel();
        const auto buffer = CopyRequestBuffer();
        for (int address = 1; address <= 31; ++address) {
            const std::uint8_t* slot = buffer->GetCommandSlot(address);
            if (slot == nullptr || slot[Access::kCommandSlotAddressOffset] == 0) continue;
            const std::uint8_t slave = slot[Access::kCommandOffset + Access::kCommandLengthFieldSize];
            sent_ += slave == 0 ? std::string("B") : std::to_string(address);
        }
        return 0;
    }

private:
    std::string sent_;
};

class RS485BroadcastChannelTest : public ChannelSimFixture {
protected:
    void TearDown() override {
        probes_.clear();
        Clock::ResetMonotonic();
        VaildTimeManager::GetInstance()->SetMeasurementWindow(nullptr);
        ChannelSimFixture::TearDown();
    }

    // The sample channel with this PCS definition and a 1 s interval.
    void PrepareChannel(const std::string& pcs) {
        pcs_definition_ = pcs;
        ASSERT_NO_FATAL_FAILURE(Prepare(1));
    }

    PassProbe& MakeProbe(const std::shared_ptr<BroadcastControl>& control) {
        auto probe = std::make_unique<PassProbe>(LoggingInfoChannel::Create(description_test::ChannelEntry(0)),
                                                 services_, control);
        probe->SetChannelState(std::make_unique<ProbeState>());
        probes_.push_back(std::move(probe));
        return *probes_.back();
    }

    // The rule numbers of the tick lines of the log, in order.
    static std::string Rules(const std::string& log) {
        static const std::regex tick("StartDeviceCommunicationForBroadcast([0-9-]) tick:");
        std::string rules;
        for (std::sregex_iterator it(log.begin(), log.end(), tick), end; it != end; ++it) rules += (*it)[1];
        return rules;
    }

    std::vector<std::unique_ptr<PassProbe>> probes_;
};

constexpr float kSame = -1.0f;

struct Step {
    std::int64_t advance_ms;
    float rate;  // kSame: unchanged
    const char* rule;  // the tick line's rule number; "" none
    int interval;
    const char* sent;
};

// n monitoring sweeps of the two devices, each after the 1 s interval.
std::vector<Step> Sweeps(int n) {
    std::vector<Step> steps;
    for (int i = 0; i < n; ++i) {
        steps.push_back({1001, kSame, "5", 0, "1"});
        steps.push_back({0, kSame, "5", 0, "2"});
    }
    return steps;
}

std::vector<Step> Then(std::vector<Step> first, const std::vector<Step>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST_F(RS485BroadcastChannelTest, EachPassTakesTheFirstRuleThatApplies) {
    struct Case {
        const char* name;
        bool ocontrol;
        bool limit_on;
        int mode;
        bool purchase_meter;
        int meter_interval_ms;
        const char* prohibited_ms;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"digital: a new rate goes first, then one device per pass after the interval",
         true, true, 1, false, 0, "200",
         {{0, kSame, "2", 0, "B"},
          {0, kSame, "", 10, ""},
          {1000, kSame, "", 10, ""},
          {1, kSame, "5", 0, "1"},
          {0, kSame, "5", 0, "2"},
          {0, kSame, "", 10, ""},
          {0, 42.5f, "2", 0, "B"},
          {0, kSame, "", 10, ""}}},
        {"digital: five sweeps without a new rate send it again",
         true, true, 1, false, 0, "200",
         Then(Then({{0, kSame, "2", 0, "B"}}, Sweeps(5)), {{0, kSame, "3", 0, "B"}, {0, kSame, "", 10, ""}})},
        {"digital: a re-send that no PCS takes keeps the last rate",
         true, false, 1, false, 0, "200",
         Then(Then({{0, kSame, "2", 0, ""}}, Sweeps(5)), {{0, kSame, "3", 0, ""}, {0, kSame, "", 10, ""}})},
        {"digital: the purchase meter keeps its own timetable and is skipped by the sweep",
         true, true, 1, true, 500, "200",
         {{0, kSame, "2", 0, "B"},
          {0, kSame, "", 10, ""},
          {500, kSame, "4", 0, "2"},
          {0, kSame, "", 10, ""},
          {501, kSame, "4", 0, "2"},
          {0, kSame, "5", 0, "1"},
          {0, kSame, "5", 0, ""},
          {0, kSame, "", 10, ""}}},
        {"no output-controlled PCS: only the meter and the sweeps, never a rate",
         false, true, 1, true, 500, "200",
         {{0, kSame, "", 10, ""},
          {500, kSame, "6", 0, "2"},
          {501, kSame, "6", 0, "2"},
          {0, 30.0f, "7", 0, "1"},
          {0, kSame, "7", 0, ""},
          {0, kSame, "", 10, ""}}},
        {"analog: the broadcast is due every interval, no poll starts in the prohibited time before it",
         true, true, 2, false, 0, "200",
         {{0, kSame, "", 10, ""},
          {1001, kSame, "5", 0, "1"},
          {0, kSame, "5", 0, "2"},
          {8798, kSame, "5", 0, "1"},
          {1, kSame, "", 10, ""},
          {200, kSame, "", 10, ""},
          {1, kSame, "1", 0, "B"},
          {0, kSame, "5", 0, "2"}}},
        {"analog: without a prohibited time a poll starts until the broadcast is due",
         true, true, 2, false, 0, "0",
         {{0, kSame, "", 10, ""},
          {1001, kSame, "5", 0, "1"},
          {0, kSame, "5", 0, "2"},
          {8998, kSame, "5", 0, "1"},
          {1000, kSame, "1", 0, "B"}}},
    };
    std::size_t rules_seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        std::string pcs = BroadcastPcs(c.ocontrol);
        if (!c.limit_on) description_test::Replace(pcs, "Mode=\"limit on\"", "Mode=\"unused\"");
        ASSERT_NO_FATAL_FAILURE(PrepareChannel(pcs));
        ASSERT_TRUE(LoggerSettingXmlManager::GetInstance()->SetValue(
            "SelfConsumptionAnalogMonitoringSendProhibitedTime", c.prohibited_ms));
        auto control = std::make_shared<BroadcastControl>(c.mode);
        if (c.purchase_meter) control->meters = {kMeterDeviceNumber};
        control->meter_interval_ms = c.meter_interval_ms;
        Clock::SetMonotonicMs(5000000);
        PassProbe& probe = MakeProbe(control);
        probe.Start();
        // The log is read once the case is over: per step, the rules of the
        // tick lines in order, "-" where a step has none.
        std::string expected_rules;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1));
            Clock::AdvanceMonotonicMs(step.advance_ms);
            if (step.rate != kSame) control->rate = step.rate;
            probe.Pass();
            expected_rules += std::string(step.rule) + "-";
            EXPECT_EQ(probe.PassInterval(), step.interval);
            EXPECT_EQ(probe.TakeSent(), step.sent);
            // A marker line between the passes.
            LoggerLog::Info("Test", "StartDeviceCommunicationForBroadcast- tick:");
        }
        probes_.clear();
        const std::string rules = Rules(capture.Finish());
        if (rules.size() < rules_seen) rules_seen = 0;
        EXPECT_EQ(rules.substr(rules_seen), expected_rules);
        rules_seen = rules.size();
    }
}

// A forced broadcast (logging stops) reaches the PCSs only on a channel with
// an output-controlled PCS, whatever the rate last sent.
TEST_F(RS485BroadcastChannelTest, AForcedBroadcastNeedsAnOutputControlledPcs) {
    for (const bool ocontrol : {true, false}) {
        SCOPED_TRACE(ocontrol);
        ASSERT_NO_FATAL_FAILURE(PrepareChannel(BroadcastPcs(ocontrol)));
        auto control = std::make_shared<BroadcastControl>(1);
        control->broadcast = false;
        PassProbe& probe = MakeProbe(control);
        probe.Start();
        probe.ForceBroadcast();
        probe.ForceBroadcast();
        EXPECT_EQ(probe.TakeSent(), ocontrol ? "BB" : "");
        probes_.clear();
    }
}

// The stop command of the first PCS that can stop is stored in the board of
// the mode (all five slots, the trigger of the settings) while the
// measurement time is valid, cleared outside it and by Stop, and stored
// again when the valid time begins.
TEST_F(RS485BroadcastChannelTest, TheStopCommandFollowsTheModeAndTheValidTime) {
    ASSERT_TRUE(LoggerSettingXmlManager::GetInstance()->SetValue("UPRInputContactNumber", "3"));
    struct Case {
        const char* name;
        int mode;
        int upr_behavior;
        Library library;
        std::int32_t trigger;
        std::uint8_t register_low;  // 0x0301 Stop, 0x0300 limit
    };
    const Case cases[] = {
        {"digital, stop", 1, 0, Library::kContact, 4, 0x01},
        {"digital, zero limit", 1, 1, Library::kContact, 4, 0x00},
        {"analog, stop", 2, 0, Library::kAnalog, 1234, 0x01},
    };
    const Library other_of[] = {Library::kAnalog, Library::kContact};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Library other = other_of[c.library == Library::kContact ? 0 : 1];
        ASSERT_NO_FATAL_FAILURE(PrepareChannel(BroadcastPcs(true)));
        auto board = std::make_shared<SimulatedBoard>();
        const std::vector<std::uint8_t> stale = {0x09, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        ASSERT_EQ(board->SetUnicast(c.library, 5, 1, static_cast<int>(stale.size()), stale.data()), 0);
        auto control = std::make_shared<BroadcastControl>(c.mode);
        control->upr_behavior = c.upr_behavior;
        control->upr_value = 1234;
        PassProbe& probe = MakeProbe(control);
        probe.SetStopCommandStores(std::make_shared<CtifWrapper>(board),
                                   std::make_shared<AngifWrapper>(board, [control] {
                                       return control->GetAnalogUprValue();
                                   }));
        // Outside the measurement valid time at the start: the mode's board
        // is emptied.
        VaildTimeManager::GetInstance()->SetMeasurementWindow(std::make_unique<ValidTimeWindow>(ValidTimeWindow{0, 0}));
        probe.Start();
        EXPECT_TRUE(board->StoredFrames(c.library, 5)[0].empty());
        EXPECT_TRUE(board->StoredFrames(c.library, kChannel)[0].empty());

        VaildTimeManager::GetInstance()->SetMeasurementWindow(nullptr);
        probe.Pass();
        const auto stored = board->StoredFrames(c.library, kChannel);
        const std::vector<std::uint8_t>& frame = stored[0];
        ASSERT_EQ(frame.size(), 8u);
        EXPECT_EQ(frame[0], 0x00) << "broadcast slave";
        EXPECT_EQ(frame[1], 0x06);
        EXPECT_EQ(frame[2], 0x03);
        EXPECT_EQ(frame[3], c.register_low);
        for (const auto& slot : stored) EXPECT_EQ(slot, frame);
        EXPECT_EQ(board->Trigger(c.library), c.trigger);
        EXPECT_TRUE(board->StoredFrames(other, kChannel)[0].empty());

        // The valid time ends: cleared again.
        VaildTimeManager::GetInstance()->SetMeasurementWindow(std::make_unique<ValidTimeWindow>(ValidTimeWindow{0, 0}));
        probe.Pass();
        EXPECT_TRUE(board->StoredFrames(c.library, kChannel)[0].empty());
        VaildTimeManager::GetInstance()->SetMeasurementWindow(nullptr);
        probe.Pass();
        EXPECT_FALSE(board->StoredFrames(c.library, kChannel)[0].empty());

        // Stop clears both boards.
        const std::vector<std::uint8_t> foreign = {0x01, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        ASSERT_EQ(board->SetUnicast(other, 7, 1, static_cast<int>(foreign.size()), foreign.data()), 0);
        probe.Stop();
        EXPECT_TRUE(board->StoredFrames(c.library, kChannel)[0].empty());
        EXPECT_TRUE(board->StoredFrames(other, 7)[0].empty());
        probes_.clear();
    }
}

// Without self-consumption control a logging channel clears what both
// boards hold and stores nothing.
TEST_F(RS485BroadcastChannelTest, WithoutSelfConsumptionTheBoardsAreEmptied) {
    ASSERT_NO_FATAL_FAILURE(PrepareChannel(BroadcastPcs(true)));
    auto board = std::make_shared<SimulatedBoard>();
    const std::vector<std::uint8_t> stale = {0x09, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    ASSERT_EQ(board->SetUnicast(Library::kContact, 2, 1, static_cast<int>(stale.size()), stale.data()), 0);
    ASSERT_EQ(board->SetUnicast(Library::kAnalog, 3, 1, static_cast<int>(stale.size()), stale.data()), 0);
    auto control = std::make_shared<BroadcastControl>(0);
    control->self_consumption = false;
    control->broadcast = false;
    PassProbe& probe = MakeProbe(control);
    probe.SetStopCommandStores(std::make_shared<CtifWrapper>(board, 0), std::make_shared<AngifWrapper>(board, nullptr));
    probe.Start();
    EXPECT_TRUE(board->StoredFrames(Library::kContact, 2)[0].empty());
    EXPECT_TRUE(board->StoredFrames(Library::kAnalog, 3)[0].empty());
    EXPECT_TRUE(board->StoredFrames(Library::kContact, kChannel)[0].empty());
    EXPECT_FALSE(board->Trigger(Library::kContact).has_value());
}

}  // namespace
}  // namespace orvf
