#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ErrorRateLog.h"
#include "foundation/RawDataLog.h"
#include "rs485/DeviceControllerTestSupport.h"
#include "rs485/RS485DeviceController.h"
#include "rs485/RS485DeviceError.h"
#include "rs485/RS485DeviceStateGetSerial.h"
#include "rs485/RS485DeviceStateLogging.h"
#include "rs485/RS485DeviceStateOControl.h"
#include "rs485/RS485DeviceStateRestart.h"
#include "settings/VaildTimeManager.h"
#include "settings/ValidTimeWindow.h"
#include "support/FoundationSettingsChange.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

using namespace device_test;

const std::string kNoWait = "<errorWaitingTime>0</errorWaitingTime>";

std::vector<std::uint8_t> Slot(std::int32_t length, std::uint8_t status) {
    std::vector<std::uint8_t> slot(Access::kResultSlotSize, 0);
    Access::WriteInt16(slot.data() + Access::kResultLengthOffset, static_cast<std::int16_t>(length));
    slot[Access::kResultStatusOffset] = status;
    return slot;
}

// The result slot's status and length decide, in the order time-out,
// parity, framing, length, whether the reply is analysed; a failure is
// named after what failed, a bad length "LengthError".
TEST(RS485DeviceControllerTest, ReceiveStatusChecks) {
    struct Case {
        const char* name;
        std::int32_t length;
        std::uint8_t status;
        const char* line;
        const char* error;  // the name the failure is raised under
        int address;
    };
    const Case cases[] = {
        {"time-out", 0, 4, "M/W timeout err.", "TimeOut", 3},
        {"parity", 0, 8, "M/W parity err.", "ParityError", 3},
        {"framing", 0, 16, "M/W framing err.", "FramingError", 3},
        {"time-out before parity", 0, 4 | 8, "M/W timeout err.", "TimeOut", 3},
        {"length 439", 439, 0, "M/W dat len err.", "LengthError", 3},
        {"length -1", -1, 0, "M/W dat len err.", "LengthError", 3},
        {"length 32767 on address 31", 32767, 0, "M/W dat len err.", "LengthError", 31},
        // Analysed: the frame rules judge the zero bytes (a broken frame).
        {"length 438 is analysed", 438, 0, "ResCnd OperationId [1]", "CRCError", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot root;
        ChangeFoundationSettings([](FoundationSettings::Values& v) { v.enable_raw_data_log = 3; });
        LogCapture capture;
        RawDataLog::Init();
        DeviceRig rig(Definition(), kNoWait, c.address);
        ASSERT_TRUE(rig.device);
        rig.device->SetState(RS485DeviceStateLogging::GetInstance());
        std::vector<std::uint8_t> command(Access::kCommandSlotSize, 0);
        rig.device->StartCycle();
        ASSERT_TRUE(rig.device->GetIsDeviceAccess());
        ASSERT_TRUE(rig.device->PutOStream(command.data()));
        EXPECT_EQ(command[0], c.address);
        const auto slot = Slot(c.length, c.status);
        rig.device->ReceiveResponse(slot.data(), std::make_shared<TimeStamp>(Clock::Now()));
        EXPECT_EQ(rig.device->GetDeviceError()->GetErrorName(), c.error);
        RawDataLog::Close();
        const std::string log = capture.Finish();
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        // The dump of the received bytes never goes past the slot.
        const std::string key = rig.device->GetDeviceKey();
        const std::size_t at = capture.AllLogs().find("[" + key + "] [IN] [");
        ASSERT_NE(at, std::string::npos);
        const std::size_t end = capture.AllLogs().find(']', at + key.size() + 9);
        EXPECT_LE(end - (at + key.size() + 9), 2 * Access::kResultDataSize);
    }
}

// A device that is not to send this time leaves an empty slot behind and
// forgets its query: the stale query is never sent again, and a reply that
// comes all the same is not judged; the device keeps its state.
TEST(RS485DeviceControllerTest, ASkippedOrRefusedQueryEmptiesItsSlot) {
    struct Case {
        const char* name;
        std::string definition;
        std::function<void(DeviceRig&)> arrange;
        RS485DeviceState* state;
    };
    std::string no_serial = Definition();
    description_test::Replace(no_serial, "Mode=\"serial\"", "Mode=\"serial number\"");
    const Case cases[] = {
        {"answered in this cycle", Definition(), [](DeviceRig&) {}, RS485DeviceStateLogging::GetInstance()},
        {"no operation in the state", no_serial,
         [](DeviceRig& r) {
             r.device->StartCycle();
             r.device->SetState(RS485DeviceStateGetSerial::GetInstance());
         },
         RS485DeviceStateGetSerial::GetInstance()},
        {"a PCS outside the measurement time", Definition(),
         [](DeviceRig& r) {
             r.device->StartCycle();
             r.output->self_consumption = true;
             VaildTimeManager::GetInstance()->SetMeasurementWindow(
                 std::make_unique<ValidTimeWindow>(ValidTimeWindow{0, 0}));
         },
         // The first rate starts a run at the access question; the write
         // itself waits for the measurement time.
         RS485DeviceStateOControl::GetInstance()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot root;
        LogCapture capture;
        DeviceRig rig(c.definition, "<selfConsumptionControlEnabled>1</selfConsumptionControlEnabled>");
        ASSERT_TRUE(rig.device);
        rig.device->SetState(RS485DeviceStateLogging::GetInstance());
        std::vector<std::uint8_t> command(Access::kCommandSlotSize, 0);
        rig.device->StartCycle();
        ASSERT_TRUE(rig.device->GetIsDeviceAccess());
        ASSERT_TRUE(rig.device->PutOStream(command.data()));
        const auto reply = rig.responder.Answer(command.data(), Reply::kNormal);
        rig.device->ReceiveResponse(reply.data(), std::make_shared<TimeStamp>(Clock::Now()));

        c.arrange(rig);
        ASSERT_EQ(command[0], 3);  // last exchange's query is still in the slot
        if (rig.device->GetIsDeviceAccess()) rig.device->PutOStream(command.data());
        EXPECT_EQ(command[0], 0);
        EXPECT_EQ(rig.device->GetCurrentOperationId(), 0);
        rig.device->ReceiveResponse(reply.data(), std::make_shared<TimeStamp>(Clock::Now()));
        EXPECT_EQ(rig.device->GetState(), c.state);
        const std::string log = capture.Finish();
        EXPECT_EQ(LogCapture::Count(log, "RcvDat"), 1u) << log;
    }
}

// A query the command slot cannot hold is not sent: a Warn line, an empty
// slot and no operation in flight.
TEST(RS485DeviceControllerTest, AQueryLongerThanTheSlotIsRefused) {
    TestRoot root;
    LogCapture capture;
    std::string fields;
    for (int i = 0; i < 70; ++i)
        fields += "<lggrdev:VariableInfo Type=\"uint16\" Name=\"P" + std::to_string(i) + "\"/>";
    std::string definition = Definition();
    description_test::Replace(definition, "<lggrdev:VariableInfo Type=\"uint16\" Name=\"Number\"/>",
                              "<lggrdev:VariableInfo Type=\"uint16\" Name=\"Number\"/>" + fields);
    DeviceRig rig(definition);
    ASSERT_TRUE(rig.device);
    rig.device->SetState(RS485DeviceStateLogging::GetInstance());
    std::vector<std::uint8_t> command(Access::kCommandSlotSize, 0xEE);
    rig.device->StartCycle();
    EXPECT_FALSE(rig.device->PutOStream(command.data()));
    EXPECT_EQ(command[0], 0);
    EXPECT_EQ(rig.device->GetCurrentOperationId(), 0);
    EXPECT_EQ(rig.device->GetState(), RS485DeviceStateLogging::GetInstance());
    const std::string log = capture.Finish();
    EXPECT_NE(log.find("[W] 485DevCtl <C1:03> query of"), std::string::npos) << log;
}

// Values of branch "00" are filed as "01"; the controls get them too, the
// self-consumption control before the output control.
TEST(RS485DeviceControllerTest, DecodedValuesReachTheRecordAndTheControl) {
    struct Case {
        bool self_consumption;
        bool output_control;
        std::size_t to_self_consumption;
        std::size_t to_output_control;
    };
    const Case cases[] = {{false, false, 0, 0}, {true, true, 1, 0}, {false, true, 0, 1}};
    for (const Case& c : cases) {
        TestRoot root;
        DeviceRig rig;
        ASSERT_TRUE(rig.device);
        rig.output->self_consumption = c.self_consumption;
        rig.output->output_control = c.output_control;
        rig.device->SetMeasurementValue("00", "111202", 1, 12.5, "kW");
        rig.device->SetMeasurementValue("02", "111202", 1, 13.5, "kW");
        EXPECT_EQ(rig.services->values["01:111202"], 12.5);
        EXPECT_EQ(rig.services->values["02:111202"], 13.5);
        EXPECT_EQ(rig.output->self_consumption_values.size(), 2 * c.to_self_consumption);
        EXPECT_EQ(rig.output->meter_values.size(), 2 * c.to_output_control);
    }
}

TEST(RS485DeviceControllerTest, RatesAnswer100UntilOneIsTaken) {
    TestRoot root;
    DeviceRig rig;
    ASSERT_TRUE(rig.device);
    EXPECT_EQ(rig.device->GetServerRate(), 100);
    EXPECT_EQ(rig.device->GetSelfConsumptionRate(), 100.0f);
}

// The error-rate line of a device, read and reset in one step.
TEST(RS485DeviceControllerTest, ErrorRateLine) {
    TestRoot root;
    LogCapture capture;
    ErrorRateLog::Init();
    DeviceRig rig;
    ASSERT_TRUE(rig.device);
    rig.device->SetState(RS485DeviceStateLogging::GetInstance());
    rig.Cycle(Reply::kTimeout);
    rig.Cycle();
    const auto time = std::make_shared<TimeStamp>(Clock::Now());
    rig.device->WriteErrorRateLog(time);
    rig.device->WriteErrorRateLog(time);
    ErrorRateLog::Close();
    capture.Finish();
    EXPECT_EQ(LogCapture::Count(capture.AllLogs(), "PhId:[0103] ErrRate:[0.500000] SystemErrRate:[0.500000]"), 1u)
        << capture.AllLogs();
    EXPECT_EQ(LogCapture::Count(capture.AllLogs(), "PhId:[0103] ErrRate:[0.000000] SystemErrRate:[0.000000]"), 1u);
}

// The name of a device behind a PCS: the PCS entry of the device's channel
// and address, the connected device of that number.
TEST(RS485DeviceControllerTest, ConnectedDeviceNames) {
    struct Case {
        const char* number;
        int channel;
        int address;
        const char* name;
    };
    const Case cases[] = {
        {"1", 1, 3, "Battery A"}, {"2", 1, 3, "Battery B"}, {"3", 1, 3, ""}, {"1", 2, 3, ""}, {"1", 1, 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.number) + " at " + std::to_string(c.channel) + ":" + std::to_string(c.address));
        TestRoot root;
        DeviceRig rig;
        ASSERT_TRUE(rig.device);
        description_test::LoadPlant(
            description_test::Channel(1, description_test::Address(3, "", "Test")),
            "<pcsList><pcs pcsName=\"P\"><pcsGeneral><rs485Interface>" + std::to_string(c.channel) +
                "</rs485Interface><communicationAddress>" + std::to_string(c.address) +
                "</communicationAddress></pcsGeneral><connectedDeviceList>"
                "<device kind=\"battery\" name=\"Battery A\" deviceNumber=\"1\"/>"
                "<device kind=\"battery\" name=\"Battery B\" deviceNumber=\"2\"/>"
                "</connectedDeviceList></pcs></pcsList>");
        EXPECT_EQ(rig.device->GetConnectedDeviceName(c.number), c.name);
    }
}

}  // namespace
}  // namespace orvf
