// One-shot operations through a real channel controller and the simulated
// communication daemon: a short-lived controller in a one-shot state
// delivers its result through the state's record, and a raw command goes
// through a copy of a running channel's request buffer.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <optional>
#include <tuple>
#include <vector>

#include "OrvfcdSimulator.h"
#include "foundation/ByteDataHolder.h"
#include "rs485/ChannelControllerTestSupport.h"
#include "rs485/DeviceComProcessAccessData.h"
#include "rs485/RS485ChannelStateConnectionCheck.h"
#include "rs485/RS485ChannelStateGetSerial.h"
#include "rs485/RS485ChannelStateReboot.h"
#include "rs485/RS485ChannelStateScan.h"
#include "rs485/RS485ChannelStateSettingCommand.h"
#include "rs485/RS485DeviceController.h"
#include "rs485/RS485DeviceScanInfo.h"
#include "rs485/RS485SendCommandRequest.h"
#include "rs485/SendDeviceSettingCommandResult.h"

namespace orvf {
namespace {

using namespace channel_test;
using Access = DeviceComProcessAccessData;

class RS485ChannelOneShotSimTest : public ChannelSimFixture {
protected:
    // The pattern of a one-shot operation: a controller of the channel in
    // the state, its record's future, Start, the value, Stop.
    template <class State>
    auto RunOneShot(std::size_t channel_index = 0) {
        auto state = std::make_unique<State>();
        auto future = state->GetResult()->GetFuture();
        RS485ChannelController& controller = Make(std::move(state), channel_index);
        controller.DisableSelfConsumptionControl();
        controller.Start();
        EXPECT_EQ(future.wait_for(kWait), std::future_status::ready);
        auto value = future.get();
        controller.Stop();
        return value;
    }
};

TEST_F(RS485ChannelOneShotSimTest, ASerialReadDeliversTheSerialOrTheTimeOutCode) {
    struct Case {
        const char* name;
        int status_bits;
        int code;
        const char* serial;
    };
    ASSERT_NO_FATAL_FAILURE(Prepare(1));
    for (const Case& c : {Case{"answered", 0, 0, "PCS0001"}, Case{"time-out", 4, 7, ""}}) {
        SCOPED_TRACE(c.name);
        simulator_->SetStatusBits(kChannel, kPcs, c.status_bits);
        const auto result = RunOneShot<RS485ChannelStateGetSerial>();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->GetResultCode(), c.code);
        EXPECT_EQ(result->GetSerial(), c.serial);
    }
}

TEST_F(RS485ChannelOneShotSimTest, AScanDeliversTheModelWithTheSerialReadInTheSecondCycle) {
    pcs_definition_ = PcsWithScan();
    ASSERT_NO_FATAL_FAILURE(Prepare(1));
    const auto info = RunOneShot<RS485ChannelStateScan>();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->GetResultCode(), 0);
    EXPECT_EQ(info->GetSerial(), "PCS0001");
    std::vector<std::string> list;
    info->GetResultList(list);
    ASSERT_EQ(list.size(), 7u);
    EXPECT_EQ(list[0], "SUCCESS");
    EXPECT_FALSE(list[1].empty());
    EXPECT_FALSE(list[2].empty());
}

// Both channels run before the first wait; their lists join in channel order.
TEST_F(RS485ChannelOneShotSimTest, AConnectionCheckOfTwoChannelsJoinsTheirLists) {
    ASSERT_NO_FATAL_FAILURE(Prepare(1, 2));
    simulator_->SetStatusBits(2, kMeter, 4);
    std::vector<std::future<std::shared_ptr<std::vector<std::shared_ptr<RS485DeviceConnectionResult>>>>> futures;
    std::vector<RS485ChannelController*> controllers;
    for (std::size_t index : {0u, 1u}) {
        auto state = std::make_unique<RS485ChannelStateConnectionCheck>();
        futures.push_back(state->GetResult()->GetFuture());
        RS485ChannelController& controller = Make(std::move(state), index);
        controller.DisableSelfConsumptionControl();
        controller.Start();
        controllers.push_back(&controller);
    }
    std::vector<std::tuple<int, int, bool>> joined;
    for (auto& future : futures) {
        ASSERT_EQ(future.wait_for(kWait), std::future_status::ready);
        const auto list = future.get();
        ASSERT_TRUE(list);
        for (const auto& result : *list) {
            joined.emplace_back(result->GetChannelNumber(), result->GetAddress(), result->IsConnected());
        }
    }
    for (auto* controller : controllers) controller->Stop();
    const std::vector<std::tuple<int, int, bool>> expected = {
        {1, kPcs, true}, {1, kMeter, true}, {2, kPcs, true}, {2, kMeter, false}};
    EXPECT_EQ(joined, expected);
}

// A PCS with an O-control section writes its rate and leaves; a channel
// without one is done before it sends anything.
TEST_F(RS485ChannelOneShotSimTest, ARebootEndsWhenEveryPcsHasRunItsOutputControl) {
    struct Case {
        const char* name;
        bool ocontrol;
        std::optional<uint16_t> limit;
    };
    OutputControlQuery::SetHandler([] { return true; });
    output_->output_control = true;
    output_->control_rate = 50;
    for (const Case& c : {Case{"with O-control", true, 500}, Case{"without", false, 1000}}) {
        SCOPED_TRACE(c.name);
        pcs_definition_ = c.ocontrol ? PcsWithOControl() : PcsWithoutOControl();
        ASSERT_NO_FATAL_FAILURE(Prepare(1));
        EXPECT_TRUE(RunOneShot<RS485ChannelStateReboot>());
        EXPECT_EQ(simulator_->GetRegister(kChannel, kPcs, orvfsim::RegisterTable::kHolding, 0x0300), c.limit);
        EXPECT_EQ(simulator_->RequestCount() > 0, c.ocontrol);
        controllers_.clear();
        simulator_->Stop();
        simulator_.reset();
    }
}

// A setting command goes between the polls of a running channel, alone in
// its copy of the buffer, and the device's echo passes the check.
TEST_F(RS485ChannelOneShotSimTest, ASettingCommandIsSentAloneAndItsEchoChecked) {
    ASSERT_NO_FATAL_FAILURE(Prepare(1));
    RS485ChannelController& controller = Make(std::make_unique<RS485ChannelStateSettingCommand>());
    controller.DisableSelfConsumptionControl();
    controller.Start();
    const std::vector<std::uint8_t> command = WriteRegister(kPcs, 0x0300, 500);
    EXPECT_FALSE(RS485SendCommandRequest::SendToDevice(controller, 9, command.data(),
                                                       static_cast<int>(command.size()), 3));
    const std::size_t before = simulator_->ExchangeCount();
    const auto slot =
        RS485SendCommandRequest::SendToDevice(controller, kPcs, command.data(), static_cast<int>(command.size()), 3);
    ASSERT_TRUE(slot);
    ASSERT_EQ(slot->length, static_cast<std::int32_t>(Access::kResultSlotSize));
    std::shared_ptr<RS485DeviceController> pcs = controller.GetDeviceControllers().at(0);
    auto sent = std::make_shared<ByteDataHolder>(static_cast<std::int32_t>(command.size()));
    std::copy(command.begin(), command.end(), sent->data);
    EXPECT_TRUE(SendDeviceSettingCommandResult::ForDefinition(sent, pcs->GetDefinition().get())
                    ->CheckReceivedData(slot));
    controller.Stop();
    EXPECT_EQ(simulator_->GetRegister(kChannel, kPcs, orvfsim::RegisterTable::kHolding, 0x0300),
              std::optional<uint16_t>(500));

    // The simulator notes an exchange after its reply went out: on a loaded
    // machine the note may trail the answer the controller already has.
    const auto command_exchanges = [&] {
        std::vector<orvfsim::ExchangeRecord> found;
        for (const auto& exchange : simulator_->Exchanges()) {
            if (exchange.index > before && exchange.slots.size() == 1 &&
                exchange.slots[0].frame == std::vector<std::uint8_t>(command.begin() + 2, command.end())) {
                found.push_back(exchange);
            }
        }
        return found;
    };
    EXPECT_TRUE(WaitFor([&] { return !command_exchanges().empty(); }, kWait));
    for (const auto& exchange : command_exchanges()) {
        EXPECT_EQ(exchange.slots[0].address, kPcs);
        EXPECT_EQ(exchange.baud_code, 3);
        for (const auto& entry : exchange.port_entries) {
            if (entry.address != 0) {
                EXPECT_EQ(entry.address, kPcs);
            }
        }
    }
}

}  // namespace
}  // namespace orvf
