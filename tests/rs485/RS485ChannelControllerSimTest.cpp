// The channel controller's cycle against the simulated communication daemon:
// what reaches the daemon, what the devices and the layers above receive,
// and how the cycle ends.

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "OrvfcdSimulator.h"
#include "message/MeasurementDevice.h"
#include "message/MeasurementValue.h"
#include "rs485/ChannelControllerTestSupport.h"
#include "rs485/RS485DeviceController.h"
#include "rs485/RS485DeviceError.h"
#include "rs485/RS485DeviceStateInitialize.h"
#include "support/LogCapture.h"
#include "upload/SummaryDevice.h"

namespace orvf {
namespace {

using namespace channel_test;

class RS485ChannelControllerSimTest : public ChannelSimFixture {
protected:
    // The addresses of the filled slots of each exchange so far.
    std::vector<std::set<int>> SlotAddresses() {
        std::vector<std::set<int>> all;
        for (const auto& exchange : simulator_->Exchanges()) {
            std::set<int> addresses;
            for (const auto& slot : exchange.slots) addresses.insert(slot.address);
            all.push_back(addresses);
        }
        return all;
    }
};

TEST_F(RS485ChannelControllerSimTest, ValuesReachTheCatalogueAndTheSummaryAndTheChannelIsRegistered) {
    ASSERT_NO_FATAL_FAILURE(Prepare(kLongIntervalSeconds));
    auto state = std::make_unique<ProbeState>();
    ProbeState* probe = state.get();
    RS485ChannelController& controller = Make(std::move(state));
    controller.Start();
    controller.Start();
    ASSERT_TRUE(WaitFor([&] { return probe->completed >= 1; }, kWait));
    controller.Stop();

    const auto devices = controller.GetDeviceControllers();
    ASSERT_EQ(devices.size(), 2u);
    struct Case {
        std::size_t index;
        const char* measurement_id;
        double value;
    };
    for (const Case& c : {Case{0, "111202", 12.0}, Case{0, "101100", 351.2}, Case{1, "601202", 1500.0}}) {
        SCOPED_TRACE(c.measurement_id);
        const auto value = devices[c.index]->GetMeasurementDevice()->GetMeasurementValue("01", c.measurement_id);
        ASSERT_TRUE(value);
        EXPECT_NEAR(value->GetValue(), c.value, 0.01);
    }
    std::lock_guard<std::mutex> lock(services_->mutex);
    // Start twice sets the devices up once.
    ASSERT_EQ(services_->registered.size(), 1u);
    EXPECT_EQ(services_->registered.front(), std::make_pair(kChannel, std::size_t{2}));
    ASSERT_EQ(services_->records.size(), 2u);
    for (const auto& record : services_->records) EXPECT_TRUE(record->GetSummaryDevice()->TakeSnapshot());
    EXPECT_GE(services_->interface_logs.load(), 1);
}

// A silent device is asked at most three times in a cycle (the poll and two
// re-polls); the device that answered is not asked again.
TEST_F(RS485ChannelControllerSimTest, ASilentDeviceIsRepolledTwiceAndTheAnsweredOneNotAgain) {
    ASSERT_NO_FATAL_FAILURE(Prepare(kLongIntervalSeconds));
    simulator_->SetStatusBits(kChannel, kMeter, 4);
    auto state = std::make_unique<ProbeState>();
    ProbeState* probe = state.get();
    RS485ChannelController& controller = Make(std::move(state));
    controller.Start();
    // One completion per response: the poll and both re-polls.
    ASSERT_TRUE(WaitFor([&] { return probe->completed >= 3; }, kWait));
    controller.Stop();
    EXPECT_EQ(probe->completed.load(), 3);
    const std::vector<std::set<int>> expected = {{kPcs, kMeter}, {kMeter}, {kMeter}};
    EXPECT_EQ(SlotAddresses(), expected);
}

// Nothing to send: the cycle completes without the daemon.
TEST_F(RS485ChannelControllerSimTest, ACycleWithoutAccessibleDevicesCompletesAtOnce) {
    ASSERT_NO_FATAL_FAILURE(Prepare(kLongIntervalSeconds));
    NoAccessState no_access;
    auto state = std::make_unique<ProbeState>(&no_access);
    ProbeState* probe = state.get();
    RS485ChannelController& controller = Make(std::move(state));
    controller.Start();
    ASSERT_TRUE(WaitFor([&] { return probe->completed >= 1; }, kWait));
    controller.Stop();
    EXPECT_EQ(simulator_->RequestCount(), 0u);
}

// After ClearRunning the cycles go on for the state, without traffic.
TEST_F(RS485ChannelControllerSimTest, AfterClearRunningCyclesCompleteWithoutTraffic) {
    ASSERT_NO_FATAL_FAILURE(Prepare(0));
    auto state = std::make_unique<ProbeState>();
    ProbeState* probe = state.get();
    RS485ChannelController& controller = Make(std::move(state));
    controller.Start();
    ASSERT_TRUE(WaitFor([&] { return probe->completed >= 2; }, kWait));
    controller.ClearRunning();
    ASSERT_TRUE(WaitFor([&] { return probe->completed_not_running >= 1; }, kWait));
    const std::size_t requests = simulator_->RequestCount();
    ASSERT_TRUE(WaitFor([&] { return probe->completed_not_running >= 20; }, kWait));
    controller.Stop();
    EXPECT_EQ(simulator_->RequestCount(), requests);
}

// A busy daemon or a failed exchange ends the cycle with the line of the
// failure; no device hears of it, so none raises an error.
TEST_F(RS485ChannelControllerSimTest, ABusyDaemonAndAFailedExchangeAreLoggedAndReachNoDevice) {
    struct Case {
        const char* name;
        bool busy;
        const char* line;
    };
    const Case cases[] = {
        {"busy", true, "[I] 485ChCtl orvfcd communication failed. error_code:[0] status:[pvcmd thread busy]"},
        {"no daemon", false, "[I] 485ChCtl orvfcd communication failed. error_code:[-2] status:[0]"},
    };
    ASSERT_NO_FATAL_FAILURE(Prepare(0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.busy) {
            simulator_->SetDaemonStatus(10);
        } else {
            ASSERT_TRUE(simulator_->SetNoSocket(true));
        }
        LogCapture capture;
        auto state = std::make_unique<ProbeState>();
        ProbeState* probe = state.get();
        RS485ChannelController& controller = Make(std::move(state));
        const auto start = std::chrono::steady_clock::now();
        controller.Start();
        ASSERT_TRUE(WaitFor([&] { return probe->completed >= 4; }, kWait));
        // On a channel of interval 0 a failed exchange is not retried at once:
        // the cycles after the first failure last the idle floor.
        EXPECT_GE(std::chrono::steady_clock::now() - start,
                  std::chrono::milliseconds(2 * RS485ChannelController::kIdleCycleMs));
        controller.Stop();
        const std::string log = capture.Finish();
        EXPECT_GE(LogCapture::Count(log, c.line), 3u) << log;
        for (const auto& device : controller.GetDeviceControllers()) {
            EXPECT_FALSE(device->HasReceivedResponse());
            EXPECT_FALSE(device->GetDeviceError()->IsCommunicationError());
        }
        simulator_->ClearFaults();
        ASSERT_TRUE(simulator_->SetNoSocket(false));
    }
}

// Under the initial state of a first start with a control, only PCSs
// initialise; a meter logs at once.
TEST_F(RS485ChannelControllerSimTest, ANonPcsDeviceStartsLoggingInsteadOfInitialising) {
    // A PCS with an initialisation list stays in its initial state at its
    // first access (one without is sent on to logging at once), and no
    // answer reaches it before the stop to take it further.
    pcs_definition_ = SampleText(kSamplePcs);
    Replace(pcs_definition_, "</lggrdev:OperationSequence>",
            "</lggrdev:OperationSequence><lggrdev:OperationSequence Mode=\"Initialize\" SequenceId=\"3\">"
            "<lggrdev:OperationId>3</lggrdev:OperationId></lggrdev:OperationSequence>");
    ASSERT_NO_FATAL_FAILURE(Prepare(kLongIntervalSeconds));
    RS485AccessRequest::SetStartTimeouts(std::chrono::milliseconds(500), std::chrono::milliseconds(500));
    struct ResetTimeouts {
        ~ResetTimeouts() { RS485AccessRequest::ResetStartTimeouts(); }
    } reset_timeouts;
    simulator_->SetStall();
    LogCapture capture;
    RS485ChannelController& controller =
        Make(std::make_unique<ProbeState>(RS485DeviceStateInitialize::GetInstance()));
    controller.Start();
    controller.Stop();
    const auto devices = controller.GetDeviceControllers();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->GetState(), RS485DeviceStateInitialize::GetInstance());
    EXPECT_EQ(devices[1]->GetState(), RS485DeviceStateLogging::GetInstance());
    EXPECT_EQ(LogCapture::Count(capture.Finish(), "[D] 485ChCtl <C1> [02] set state Initialize -> Logging"), 1u);
}

TEST_F(RS485ChannelControllerSimTest, ARestartForAnAddressWithoutDeviceIsRefused) {
    ASSERT_NO_FATAL_FAILURE(Prepare(kLongIntervalSeconds));
    RS485ChannelController& controller = Make(std::make_unique<ProbeState>());
    controller.Start();
    EXPECT_EQ(controller.RequestRestart(7), 0);
    controller.Stop();
}

}  // namespace
}  // namespace orvf
