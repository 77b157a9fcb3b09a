// The logging manager's one-shot device operations against the simulated
// communication daemon: each gives its result, and a daemon that answers
// nothing gives its failure value within a bound instead of a hang. Starts
// and stops of logging from another thread meanwhile do no harm.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "OrvfcdSimulator.h"
#include "core/LoggingManager.h"
#include "foundation/ByteDataHolder.h"
#include "rs485/ChannelControllerTestSupport.h"
#include "rs485/RS485AccessRequest.h"
#include "rs485/RS485DeviceConnectionResult.h"
#include "rs485/RS485DeviceScanInfo.h"
#include "rs485/RS485DeviceSerialResult.h"
#include "rs485/RS485OutputControl.h"
#include "support/LogCapture.h"

namespace orvf {
namespace {

using namespace channel_test;
using Access = DeviceComProcessAccessData;
using SteadyClock = std::chrono::steady_clock;

// The deadline of every exchange in these tests (the simulated daemon
// answers within milliseconds), and the bound within which an operation must
// give its failure value while the daemon stalls: a few exchanges, with a
// wide margin for a loaded machine.
constexpr std::chrono::milliseconds kShortDeadline{1000};
constexpr std::chrono::seconds kBound{15};

constexpr int kStopRegister = 0x0301;
constexpr int kRestartRegister = 0x0302;

// The sample PCS on the simulated line (even parity), so that a channel
// built from its definition alone reaches it too.
std::string PcsOnTheLine(std::string text) {
    Replace(text, "<lggrdev:Parity>None</lggrdev:Parity>", "<lggrdev:Parity>Even</lggrdev:Parity>");
    return text;
}

LoggingManager::ParameterMap DeviceParameters(const std::string& maker, const std::string& model, int address) {
    return {{"Manufacture", maker},          {"ModelName", model},
            {"ModelVersion", ""},            {"ChannelNumber", std::to_string(kChannel)},
            {"485Address", std::to_string(address)}, {"ModbusAddress", std::to_string(address)}};
}

class LoggingManagerOneShotSimTest : public ChannelSimFixture {
protected:
    // Set before any request is made: one made earlier and sent into the
    // stall would wait out the daemon's full deadline.
    void SetUp() override { RS485AccessRequest::SetStartTimeouts(kShortDeadline, kShortDeadline); }

    void TearDown() override {
        Logging()->StopLogging();
        RS485AccessRequest::ResetStartTimeouts();
        ChannelSimFixture::TearDown();
        TestRoot::ResetSingletons();
        Clock::Reset();
    }

    static LoggingManager* Logging() { return LoggingManager::GetInstance(); }

    // From here the daemon reads every request and answers none; each
    // exchange ends by its deadline.
    void Stall() { simulator_->SetStall(); }

    // Runs the operation and checks that it returned within the bound.
    template <class Operation>
    auto WithinBound(Operation operation) {
        const auto start = SteadyClock::now();
        auto result = operation();
        EXPECT_LT(SteadyClock::now() - start, kBound);
        return result;
    }

    std::optional<uint16_t> Holding(int address, int reg) {
        return simulator_->GetRegister(kChannel, address, orvfsim::RegisterTable::kHolding, reg);
    }

    // Whether any exchange carried a frame of that function to the address.
    bool SawFunction(int address, int function) {
        for (const auto& exchange : simulator_->Exchanges()) {
            for (const auto& slot : exchange.slots) {
                if (slot.address == address && slot.frame.size() > 1 && slot.frame[1] == function) return true;
            }
        }
        return false;
    }
};

TEST_F(LoggingManagerOneShotSimTest, AConnectionCheckJoinsTheListsOfBothChannels) {
    ASSERT_NO_FATAL_FAILURE(Prepare(kLongIntervalSeconds, 2));
    LoggingManager::ConnectionResults results;
    Logging()->ConfirmDeviceCommunication(results);
    std::vector<std::tuple<int, int, bool>> seen;
    for (const auto& result : results) {
        seen.emplace_back(result->GetChannelNumber(), result->GetAddress(), result->IsConnected());
    }
    const std::vector<std::tuple<int, int, bool>> expected = {
        {1, kPcs, true}, {1, kMeter, true}, {2, kPcs, true}, {2, kMeter, true}};
    EXPECT_EQ(seen, expected);

    Stall();
    LoggingManager::ConnectionResults stalled;
    WithinBound([&] {
        Logging()->ConfirmDeviceCommunication(stalled);
        return 0;
    });
    EXPECT_TRUE(stalled.empty());
}

TEST_F(LoggingManagerOneShotSimTest, ASerialReadGivesTheSerialOrItsFailureCode) {
    pcs_definition_ = PcsOnTheLine(SampleText(kSamplePcs));
    ASSERT_NO_FATAL_FAILURE(Prepare(kLongIntervalSeconds));
    struct Case {
        const char* name;
        std::string maker;
        std::string model;
        bool stall;
        int code;
        const char* serial;
    };
    const std::vector<Case> cases = {
        {"read", "Kestrel Works", "KW-PCS10", false, 0, "PCS0001"},
        {"no definition", "Nobody", "N-1", false, 1, ""},
        {"no serial operation", "Harbor Metering", "HM-300", false, 3, ""},
        {"no answer", "Kestrel Works", "KW-PCS10", true, 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stall) Stall();
        const auto result =
            WithinBound([&] { return Logging()->GetSrlFromDev(DeviceParameters(c.maker, c.model, kPcs)); });
        ASSERT_TRUE(result);
        EXPECT_EQ(result->GetResultCode(), c.code);
        EXPECT_EQ(result->GetSerial(), c.serial);
    }
}

TEST_F(LoggingManagerOneShotSimTest, AScanFindsTheModelOrGivesCodeFive) {
    pcs_definition_ = PcsOnTheLine(PcsWithScan());
    ASSERT_NO_FATAL_FAILURE(Prepare(kLongIntervalSeconds));
    const auto found = Logging()->GetDeviceConnectionInfo(DeviceParameters("Kestrel Works", "", kPcs));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetResultCode(), 0);
    EXPECT_EQ(found->GetModel(), "KW-PCS10");
    EXPECT_EQ(found->GetSerial(), "PCS0001");

    struct Case {
        const char* name;
        int address;
        bool stall;
    };
    for (const Case& c : {Case{"nobody at the address", 9, false}, Case{"no answer", kPcs, true}}) {
        SCOPED_TRACE(c.name);
        if (c.stall) Stall();
        const auto info =
            WithinBound([&] { return Logging()->GetDeviceConnectionInfo(DeviceParameters("Kestrel Works", "", c.address)); });
        ASSERT_TRUE(info);
        EXPECT_EQ(info->GetResultCode(), 5);
    }
}

TEST_F(LoggingManagerOneShotSimTest, ARestartReachesOnlyARunningPcsWithARestartOperation) {
    std::string pcs = SampleText(kSamplePcs);
    Replace(pcs, "<lggrdev:OperationInfo Mode=\"Reboot\" OperationId=\"5\">",
            "<lggrdev:OperationInfo Mode=\"Restart\" OperationId=\"5\"><lggrdev:Response><lggrdev:ResponseId>2"
            "</lggrdev:ResponseId></lggrdev:Response>");
    pcs_definition_ = pcs;
    // The restart goes out with the next cycle.
    ASSERT_NO_FATAL_FAILURE(Prepare(1));
    EXPECT_EQ(Logging()->RestartPcs(kChannel, kPcs), 0) << "not logging";
    Logging()->StartLogging();
    EXPECT_EQ(Logging()->RestartPcs(kChannel, kMeter), 0);
    EXPECT_EQ(Logging()->RestartPcs(9, kPcs), 0);
    EXPECT_EQ(Logging()->RestartPcs(kChannel, kPcs), 1);
    EXPECT_TRUE(WaitFor([&] { return Holding(kPcs, kRestartRegister) == std::optional<uint16_t>(1); }, kWait));

    // The request is taken at once; it waits for no answer.
    Stall();
    EXPECT_EQ(WithinBound([&] { return Logging()->RestartPcs(kChannel, kPcs); }), 1);
}

TEST_F(LoggingManagerOneShotSimTest, ACollectiveControlReachesEveryPcsAndNoMeter) {
    ASSERT_NO_FATAL_FAILURE(Prepare(kLongIntervalSeconds, 2));
    // The meter names a "Stop" operation too; it is no PCS.
    std::string meter = SampleText("HarborMetering_HM-300.xml");
    Replace(meter, "</lggrdev:Operations>",
            "<lggrdev:OperationInfo Mode=\"Stop\" OperationId=\"3\"><lggrdev:Query QueryId=\"1\" Function=\"6\" "
            "Address=\"0x0010\" Number=\"1\"/><lggrdev:Response><lggrdev:ResponseId>1</lggrdev:ResponseId>"
            "</lggrdev:Response></lggrdev:OperationInfo></lggrdev:Operations>");
    InstallDefinition("Meter.xml", meter);
    DeviceOperationFactory::GetInstance()->ForgetParsedDefinitions();
    Logging()->StartLogging();
    int meters_with_stop = 0;
    for (const auto& controller : *Logging()->GetChannelControllers()) {
        for (const auto& device : controller->GetDeviceControllers()) {
            if (device->GetAddress() == kMeter && device->HasOperationOfMode("Stop")) ++meters_with_stop;
        }
    }
    ASSERT_EQ(meters_with_stop, 2);

    EXPECT_EQ(Logging()->ControlPcsCollectively("Stop"), 1);
    for (int channel : {1, 2}) {
        EXPECT_EQ(simulator_->GetRegister(channel, kPcs, orvfsim::RegisterTable::kHolding, kStopRegister),
                  std::optional<uint16_t>(1));
    }
    EXPECT_FALSE(SawFunction(kMeter, 6));
    EXPECT_TRUE(Logging()->IsLogging());
    ASSERT_TRUE(Logging()->GetChannelControllers());
    EXPECT_EQ(Logging()->GetChannelControllers()->size(), 2u);

    Stall();
    EXPECT_EQ(WithinBound([&] { return Logging()->ControlPcsCollectively("Stop"); }), 0);
    EXPECT_TRUE(Logging()->IsLogging());
}

TEST_F(LoggingManagerOneShotSimTest, ASettingSeriesIsOneOnlyWhenEveryBlockIsEchoed) {
    ASSERT_NO_FATAL_FAILURE(Prepare(kLongIntervalSeconds));
    Logging()->StartLogging();
    struct Case {
        const char* name;
        int second_register;  // 0x0500 does not exist: the device refuses it
        bool stall;
        int result;
        std::optional<uint16_t> third;
    };
    const std::vector<Case> cases = {
        {"all echoed", 0x0301, false, 1, 9},
        {"second refused", 0x0500, false, 0, 0},
        {"no answer", 0x0301, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(simulator_->SetRegister(kChannel, kPcs, orvfsim::RegisterTable::kHolding, kRestartRegister, 0));
        if (c.stall) Stall();
        const LoggingManager::DataBlocks blocks = {WriteRegister(kPcs, 0x0300, 7), WriteRegister(kPcs, c.second_register, 8),
                                                   WriteRegister(kPcs, kRestartRegister, 9)};
        std::vector<std::int32_t> sizes;
        for (const auto& block : blocks) sizes.push_back(static_cast<std::int32_t>(block.size()));
        EXPECT_EQ(WithinBound([&] { return Logging()->SendDeviceSettingCommand(kChannel, kPcs, blocks, sizes); }),
                  c.result);
        if (!c.stall) {
            EXPECT_EQ(Holding(kPcs, kRestartRegister), c.third);
        }
        EXPECT_TRUE(Logging()->IsLogging());
    }

    // The series alone lends the controller list: refused while logging
    // holds it, which goes on untouched.
    const auto running = Logging()->GetChannelControllers();
    LogCapture capture;
    EXPECT_EQ(Logging()->DeviceSettingConnection(kChannel, kPcs, {WriteRegister(kPcs, 0x0300, 1), {}}, {8}), 0);
    EXPECT_EQ(Logging()->DeviceSettingConnection(kChannel, kPcs, {WriteRegister(kPcs, 0x0300, 1)}, {8}), 0);
    const std::string log = capture.Finish();
    EXPECT_NE(log.find("DeviceSettingConnection datlist sizelist not equal dat:2, size:1"), std::string::npos) << log;
    EXPECT_NE(log.find("DeviceSettingConnection rs485_channel_controller_list_ not null"), std::string::npos) << log;
    EXPECT_EQ(Logging()->GetChannelControllers(), running);
    EXPECT_TRUE(Logging()->IsLogging());
}

TEST_F(LoggingManagerOneShotSimTest, ARawCommandGivesTheDeviceSlotOnlyWhileLogging) {
    ASSERT_NO_FATAL_FAILURE(Prepare(kLongIntervalSeconds));
    const std::vector<std::uint8_t> command = ReadRegisters(kPcs, 0x0200, 4);
    const auto length = static_cast<std::int32_t>(command.size());
    EXPECT_FALSE(Logging()->SendDeviceCommand(kChannel, kPcs, command.data(), length).valid()) << "not logging";
    Logging()->StartLogging();
    // The copy a raw command is sent in carries the line settings of the
    // channel's first cycle.
    ASSERT_TRUE(simulator_->WaitForExchange(1, kWait));
    EXPECT_FALSE(Logging()->SendDeviceCommand(kChannel, 9, command.data(), length).valid());

    const LoggingManager::PendingSlot pending = Logging()->SendDeviceCommand(kChannel, kPcs, command.data(), length);
    ASSERT_TRUE(pending.valid());
    ASSERT_EQ(pending.wait_for(kWait), std::future_status::ready);
    const std::shared_ptr<ByteDataHolder> slot = pending.get();
    ASSERT_TRUE(slot);
    ASSERT_EQ(slot->length, static_cast<std::int32_t>(Access::kResultSlotSize));
    const std::string text(reinterpret_cast<const char*>(slot->data), static_cast<std::size_t>(slot->length));
    EXPECT_NE(text.find("PCS0001"), std::string::npos);

    Stall();
    const LoggingManager::PendingSlot stalled = Logging()->SendDeviceCommand(kChannel, kPcs, command.data(), length);
    ASSERT_TRUE(stalled.valid());
    ASSERT_EQ(stalled.wait_for(kBound), std::future_status::ready);
    EXPECT_FALSE(stalled.get());
}

// The self-consumption settings sent again to the PCSs of both channels:
// each PCS with an output-control sequence writes its rate once; a PCS
// without one has nothing to send and counts as done; a daemon that answers
// nothing gives false after three cycles, within the bound.
TEST_F(LoggingManagerOneShotSimTest, ARebootSettingRunsEveryPcsOutputControlOnce) {
    OutputControlQuery::SetHandler([] { return true; });
    output_->output_control = true;
    output_->control_rate = 50;
    RS485OutputControl::Register(output_);
    struct Unregister {
        ~Unregister() { RS485OutputControl::Register(nullptr); }
    } unregister;
    struct Case {
        const char* name;
        bool ocontrol;
        bool stall;
        bool result;
        std::optional<uint16_t> limit;
        bool sent;
    };
    const std::vector<Case> cases = {
        {"with output control", true, false, true, 500, true},
        {"without", false, false, true, 1000, false},
        {"no answer", true, true, false, 1000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pcs_definition_ = c.ocontrol ? PcsWithOControl() : PcsWithoutOControl();
        ASSERT_NO_FATAL_FAILURE(Prepare(1, 2));
        if (c.stall) Stall();
        EXPECT_EQ(WithinBound([&] { return Logging()->RebootDeviceSelfConsumptionSetting(); }), c.result);
        for (int channel : {1, 2}) {
            EXPECT_EQ(simulator_->GetRegister(channel, kPcs, orvfsim::RegisterTable::kHolding, 0x0300), c.limit);
        }
        EXPECT_EQ(simulator_->RequestCount() > 0, c.sent);
        // Only PCSs are described: the meter is never asked.
        EXPECT_FALSE(SawFunction(kMeter, 3));
        EXPECT_FALSE(SawFunction(kMeter, 4));
        simulator_->Stop();
        simulator_.reset();
    }
}

// A result that does not come within the wait limit: the channel is stopped
// and the operation gives its failure value.
TEST_F(LoggingManagerOneShotSimTest, AWaitBeyondItsLimitEndsWithTheFailureValue) {
    pcs_definition_ = PcsOnTheLine(SampleText(kSamplePcs));
    ASSERT_NO_FATAL_FAILURE(Prepare(kLongIntervalSeconds));
    Logging()->SetOneShotWaitLimit(std::chrono::milliseconds(100));
    RS485AccessRequest::SetStartTimeouts(std::chrono::milliseconds(1500), std::chrono::milliseconds(1500));
    simulator_->SetStall();
    LogCapture capture;
    const auto result =
        WithinBound([&] { return Logging()->GetSrlFromDev(DeviceParameters("Kestrel Works", "KW-PCS10", kPcs)); });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->GetResultCode(), 4);
    const std::string log = capture.Finish();
    EXPECT_NE(log.find("GetSrlFromDev result wait time-out"), std::string::npos) << log;
}

// Starts and stops from another thread while operations lend the list and
// readers walk it: nothing crashes, nothing hangs, and logging ends in the
// state the last start or stop left.
TEST_F(LoggingManagerOneShotSimTest, StartsAndStopsDuringOperationsDoNoHarm) {
    pcs_definition_ = PcsOnTheLine(SampleText(kSamplePcs));
    ASSERT_NO_FATAL_FAILURE(Prepare(1));
    Logging()->StartLogging();
    std::atomic<bool> done{false};
    auto toggler = std::async(std::launch::async, [&] {
        int passes = 0;
        while (!done.load() || passes < 2) {
            Logging()->StopLogging();
            Logging()->StartLogging();
            ++passes;
            // Lets the other threads at the lock between two passes.
            std::this_thread::yield();
        }
    });
    auto reader = std::async(std::launch::async, [&] {
        const auto time = std::make_shared<TimeStamp>(Clock::Now());
        while (!done.load()) {
            Logging()->HandleBackwardFlow();
            Logging()->WriteErrorRateLog(time);
            Logging()->RequestExecute();
            Logging()->RestartPcs(kChannel, kPcs);
            if (const auto controllers = Logging()->GetChannelControllers()) {
                for (const auto& controller : *controllers) controller->GetDeviceControllers();
            }
        }
    });
    const std::vector<std::uint8_t> command = ReadRegisters(kPcs, 0x0200, 4);
    auto operations = std::async(std::launch::async, [&] {
        for (int i = 0; i < 2; ++i) {
            Logging()->ControlPcsCollectively("Stop");
            Logging()->SendDeviceSettingCommand(kChannel, kPcs, {WriteRegister(kPcs, 0x0300, i)}, {8});
            Logging()->GetSrlFromDev(DeviceParameters("Kestrel Works", "KW-PCS10", kPcs));
            const auto pending =
                Logging()->SendDeviceCommand(kChannel, kPcs, command.data(), static_cast<std::int32_t>(command.size()));
            if (pending.valid()) pending.wait();
        }
    });
    const bool ended = operations.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
    done = true;
    ASSERT_TRUE(ended);
    ASSERT_EQ(toggler.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_TRUE(Logging()->IsLogging());
    ASSERT_TRUE(Logging()->GetChannelControllers());
    EXPECT_EQ(Logging()->GetChannelControllers()->size(), 1u);
}

}  // namespace
}  // namespace orvf
