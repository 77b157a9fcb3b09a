// Nothing a peer or a device does leaves a channel's caller waiting: a
// stalled daemon, a one-shot command queued behind it, a post after the
// stop, a decoding failure and a stop in the middle of a pass all end, and
// every request completes once.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "OrvfcdSimulator.h"
#include "foundation/ByteDataHolder.h"
#include "rs485/ChannelControllerTestSupport.h"
#include "rs485/ExchangeTestSupport.h"
#include "rs485/RS485ChannelStateGetSerial.h"
#include "rs485/RS485DeviceController.h"
#include "rs485/RS485SendCommandRequest.h"
#include "support/LogCapture.h"

namespace orvf {
namespace {

using namespace channel_test;
using exchange_test::RecordingCallback;

// The exchange's own deadlines (10 s to write, 10 s to read) and a margin for
// a loaded machine.
constexpr std::chrono::seconds kStopBound{60};

class RS485ChannelNoHangSimTest : public ChannelSimFixture {
protected:
    // Stop on another thread; true when it returned within the bound.
    static bool StopsInTime(RS485ChannelController& controller) {
        auto stopped = std::async(std::launch::async, [&] { controller.Stop(); });
        return stopped.wait_for(kStopBound) == std::future_status::ready;
    }

    std::vector<std::uint8_t> ReadCommand() const {
        // Read two registers of slave 1: the frame with its CRC, after its length.
        return {8, 0, 1, 3, 0, 0, 0, 2, 0xC4, 0x0B};
    }
};

// A daemon that reads the request and never answers: the stop ends with the
// exchange's deadline, and a command queued behind it is released empty.
TEST_F(RS485ChannelNoHangSimTest, AStalledPeerAndACommandQueuedBehindItEndWithTheStop) {
    ASSERT_NO_FATAL_FAILURE(Prepare(kLongIntervalSeconds));
    simulator_->SetStall();
    auto state = std::make_unique<ProbeState>();
    ProbeState* probe = state.get();
    RS485ChannelController& controller = Make(std::move(state));
    controller.Start();
    ASSERT_TRUE(simulator_->WaitForRequests(1, kWait));
    const std::vector<std::uint8_t> command = ReadCommand();
    auto queued = std::async(std::launch::async, [&] {
        return RS485SendCommandRequest::SendToDevice(controller, kPcs, command.data(), static_cast<int>(command.size()));
    });
    EXPECT_TRUE(StopsInTime(controller));
    ASSERT_EQ(queued.wait_for(kStopBound), std::future_status::ready);
    EXPECT_FALSE(queued.get());
    EXPECT_EQ(probe->finished.load(), 1);
}

// After the stop a post is refused, and its callback hears it at once.
TEST_F(RS485ChannelNoHangSimTest, APostAfterTheStopIsRefusedAndCompleted) {
    ASSERT_NO_FATAL_FAILURE(Prepare(kLongIntervalSeconds));
    RS485ChannelController& controller = Make(std::make_unique<ProbeState>());
    controller.Start();
    controller.Stop();
    RecordingCallback callback;
    EXPECT_FALSE(controller.PostRequest(new RS485AccessRequest(&callback)));
    const auto calls = callback.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.front().code, RS485AccessRequest::kCodeDropped);
    const std::vector<std::uint8_t> command = ReadCommand();
    EXPECT_FALSE(
        RS485SendCommandRequest::SendToDevice(controller, kPcs, command.data(), static_cast<int>(command.size())));
}

// Values that cannot be taken are logged; the channel goes on cycling.
TEST_F(RS485ChannelNoHangSimTest, AFailureWhileTakingTheValuesIsLoggedAndTheChannelGoesOn) {
    ASSERT_NO_FATAL_FAILURE(Prepare(0));
    services_->throwing_records = true;
    LogCapture capture;
    auto state = std::make_unique<ProbeState>();
    ProbeState* probe = state.get();
    RS485ChannelController& controller = Make(std::move(state));
    controller.Start();
    ASSERT_TRUE(WaitFor([&] { return probe->completed >= 5; }, kWait));
    EXPECT_TRUE(StopsInTime(controller));
    const std::string log = capture.Finish();
    EXPECT_NE(log.find("record broke"), std::string::npos) << log;
}

// A stop while an exchange is out: it returns, the state hears once that the
// channel ended, and a one-shot state's waiter has its failure value.
TEST_F(RS485ChannelNoHangSimTest, AStopDuringAPassEndsTheChannelAndReleasesTheWaiter) {
    ASSERT_NO_FATAL_FAILURE(Prepare(0));
    simulator_->SetReplyDelay(std::chrono::milliseconds(300));
    auto state = std::make_unique<RS485ChannelStateGetSerial>();
    auto future = state->GetResult()->GetFuture();
    RS485ChannelController& controller = Make(std::move(state));
    controller.Start();
    ASSERT_TRUE(simulator_->WaitForRequests(1, kWait));
    EXPECT_TRUE(StopsInTime(controller));
    ASSERT_EQ(future.wait_for(kWait), std::future_status::ready);
    EXPECT_FALSE(future.get());
    EXPECT_FALSE(controller.IsStarted());
}

}  // namespace
}  // namespace orvf
