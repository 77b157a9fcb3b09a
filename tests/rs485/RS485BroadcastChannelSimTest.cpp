// Forced broadcasts (logging stops) while a broadcast channel runs its
// passes against the simulated communication daemon: every exchange carries
// one whole query, no forced broadcast waits for ever, and the PCS ends at
// the rate broadcast last.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "OrvfcdSimulator.h"
#include "foundation/Clock.h"
#include "rs485/BroadcastTestSupport.h"
#include "rs485/RS485ChannelController.h"
#include "support/LogCapture.h"
#include "support/WaitFor.h"

namespace orvf {
namespace {

using namespace channel_test;
using namespace broadcast_test;

class RS485BroadcastChannelSimTest : public ChannelSimFixture {};

TEST_F(RS485BroadcastChannelSimTest, ForcedBroadcastsNeverInterleaveWithThePasses) {
    pcs_definition_ = BroadcastPcs(true);
    ASSERT_NO_FATAL_FAILURE(Prepare(1));
    Clock::ResetMonotonic();
    auto control = std::make_shared<BroadcastControl>(1);
    // The purchase meter every 20 ms: synchronous polls all the time.
    control->meters = {kMeterDeviceNumber};
    control->meter_interval_ms = 20;
    auto state = std::make_unique<ProbeState>();
    auto controller = std::make_unique<RS485ChannelController>(
        LoggingInfoChannel::Create(description_test::ChannelEntry(0)), services_, control);
    controller->SetChannelState(std::move(state));
    controller->Start();
    ASSERT_TRUE(simulator_->WaitForRequests(3, kWait));

    constexpr int kForced = 100;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < kForced; ++i) {
        // Every other rate is new: the pass broadcasts it too.
        control->rate = i % 2 == 0 ? 30.0f : 70.0f;
        controller->ForceBroadcast();
    }
    control->rate = 37.5f;
    controller->ForceBroadcast();
    const auto took = std::chrono::steady_clock::now() - started;
    controller->Stop();
    // Each forced broadcast waits for at most one pass and one exchange.
    EXPECT_LT(took, std::chrono::seconds(60));

    std::size_t broadcasts = 0;
    std::size_t polls = 0;
    for (const auto& exchange : simulator_->Exchanges()) {
        SCOPED_TRACE(exchange.index);
        EXPECT_EQ(exchange.received_size, static_cast<std::size_t>(exchange.declared_size));
        EXPECT_EQ(exchange.daemon_status, 0);
        ASSERT_EQ(exchange.slots.size(), 1u) << "one query per synchronous send";
        const auto& slot = exchange.slots[0];
        ASSERT_FALSE(slot.frame.empty());
        EXPECT_EQ(slot.frame.size(), static_cast<std::size_t>(slot.length));
        if (slot.broadcast) {
            ++broadcasts;
            EXPECT_TRUE(slot.broadcast_crc_ok);
            EXPECT_GE(slot.broadcast_receivers, 1);
        } else {
            ++polls;
            EXPECT_TRUE(slot.status_bits == 0 && !slot.reply.empty()) << "a whole query answered";
        }
    }
    EXPECT_GE(broadcasts, static_cast<std::size_t>(kForced + 1));
    EXPECT_GT(polls, 0u);
    // The limit register holds the last rate in tenths of a percent.
    EXPECT_EQ(simulator_->GetRegister(kChannel, kPcs, orvfsim::RegisterTable::kHolding, 0x0300), 375);
}

// A forced broadcast that the daemon confirms too late is tried three times,
// 500 ms each; the late outcomes of those attempts release nothing and
// disturb no later broadcast.
TEST_F(RS485BroadcastChannelSimTest, AnUnconfirmedForcedBroadcastIsTriedThreeTimes) {
    pcs_definition_ = BroadcastPcs(true);
    ASSERT_NO_FATAL_FAILURE(Prepare(kLongIntervalSeconds));
    LogCapture capture;
    auto control = std::make_shared<BroadcastControl>(1);
    control->broadcast = false;
    auto state = std::make_unique<ProbeState>();
    ProbeState* probe = state.get();
    auto controller = std::make_unique<RS485ChannelController>(
        LoggingInfoChannel::Create(description_test::ChannelEntry(0)), services_, control);
    controller->SetChannelState(std::move(state));
    controller->Start();
    ASSERT_TRUE(WaitFor([&] { return probe->completed >= 1; }, kWait));
    const std::size_t polled = simulator_->ExchangeCount();

    simulator_->SetReplyDelay(std::chrono::milliseconds(700));
    control->rate = 20.0f;
    controller->ForceBroadcast();
    // The three attempts reach the daemon one after another.
    ASSERT_TRUE(WaitFor([&] { return simulator_->ExchangeCount() >= polled + 3; }, kWait));
    simulator_->ClearFaults();
    control->rate = 37.5f;
    controller->ForceBroadcast();
    controller->Stop();

    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "SendDeviceBroadcast bc timeout"), 3u) << log;
    EXPECT_EQ(LogCapture::Count(log, "SendDeviceBroadcast bc retry status:1"), 3u) << log;
    // The count may trail the write it reports on a loaded machine.
    EXPECT_TRUE(WaitFor([&] { return simulator_->ExchangeCount() >= polled + 4; }, kWait));
    EXPECT_EQ(simulator_->ExchangeCount(), polled + 4);
    EXPECT_EQ(simulator_->GetRegister(kChannel, kPcs, orvfsim::RegisterTable::kHolding, 0x0300), 375);
}

}  // namespace
}  // namespace orvf
