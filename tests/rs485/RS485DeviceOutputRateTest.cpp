// The PCS output-rate decisions of the device controller: which devices are
// controllable PCSs, when a rate is written, where an O-control run returns
// to, and how a backward flow stops and brings back a PCS.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "rs485/CurrentOperation.h"
#include "rs485/DeviceControllerTestSupport.h"
#include "rs485/RS485DeviceController.h"
#include "rs485/RS485DeviceStateAccessStop.h"
#include "rs485/RS485DeviceStateConnectionErrorCheck.h"
#include "rs485/RS485DeviceStateLogging.h"
#include "rs485/RS485DeviceStateOControl.h"
#include "rs485/RS485DeviceStateSendRecoveryCommand.h"
#include "settings/VaildTimeManager.h"
#include "settings/ValidTimeWindow.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

using namespace device_test;

const std::string kSelfConsumptionPcs = "<selfConsumptionControlEnabled>1</selfConsumptionControlEnabled>";

std::string WithSubDevice() {
    std::string text = Definition();
    description_test::Replace(text, "</lggrdev:ExpressionNo>",
                              "</lggrdev:ExpressionNo><lggrdev:SubDeviceInfo DeviceNo=\"1\">"
                              "<lggrdev:DeviceType>Battery</lggrdev:DeviceType></lggrdev:SubDeviceInfo>");
    return text;
}

TEST(RS485DeviceOutputRateTest, WhichDevicesAreControllablePcs) {
    struct Case {
        const char* name;
        std::string definition;
        std::string children;
        bool self_consumption;
        bool pcs;
    };
    const Case cases[] = {
        {"a PCS", Definition(), "", false, true},
        {"a PCS with a sub-device", WithSubDevice(), "", false, true},
        {"a PCS with a sub-device under self-consumption", WithSubDevice(), kSelfConsumptionPcs, true, false},
        {"a self-consumption PCS", Definition(), kSelfConsumptionPcs, true, true},
        {"a PCS left out of self-consumption", Definition(),
         "<selfConsumptionControlEnabled>0</selfConsumptionControlEnabled>", true, false},
        {"a meter", Definition("UniversalMeter"), "<type>UniversalMeter</type>", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot root;
        DeviceRig rig(c.definition, c.children);
        ASSERT_TRUE(rig.device);
        rig.output->self_consumption = c.self_consumption;
        EXPECT_EQ(rig.device->IsPCSDevice(), c.pcs);
    }
}

// Under self-consumption control the first check writes (no rate yet); an
// unchanged rate is written again at every fifth check outside a run.
TEST(RS485DeviceOutputRateTest, SelfConsumptionRewritesAnUnchangedRateAtTheFifthCheck) {
    TestRoot root;
    DeviceRig rig(Definition(), kSelfConsumptionPcs);
    ASSERT_TRUE(rig.device);
    rig.output->self_consumption = true;
    rig.output->self_consumption_rate = 40.0f;
    rig.device->SetState(RS485DeviceStateLogging::GetInstance());
    EXPECT_TRUE(rig.device->IsNeedToChangeOControlState(false));
    ASSERT_TRUE(rig.device->ChangeOControlState());
    EXPECT_EQ(rig.device->GetSelfConsumptionRate(), 40.0f);
    EXPECT_EQ(rig.device->GetState(), RS485DeviceStateOControl::GetInstance());
    rig.device->SetState(RS485DeviceStateLogging::GetInstance());
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(rig.device->IsNeedToChangeOControlState(false)) << i;
    EXPECT_TRUE(rig.device->IsNeedToChangeOControlState(false));
    rig.output->self_consumption_rate = 30.0f;
    EXPECT_TRUE(rig.device->IsNeedToChangeOControlState(false));
}

// A run started while one runs begins again at the first operation and
// keeps the state the first run left; access stop is left for the error
// check.
TEST(RS485DeviceOutputRateTest, WhereAnOControlRunReturnsTo) {
    struct Case {
        const char* name;
        RS485DeviceState* from;
        RS485DeviceState* saved;
    };
    const Case cases[] = {
        {"logging", RS485DeviceStateLogging::GetInstance(), RS485DeviceStateLogging::GetInstance()},
        {"error check", RS485DeviceStateConnectionErrorCheck::GetInstance(),
         RS485DeviceStateConnectionErrorCheck::GetInstance()},
        {"access stop", RS485DeviceStateAccessStop::GetInstance(),
         RS485DeviceStateConnectionErrorCheck::GetInstance()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot root;
        DeviceRig rig(Definition(), kSelfConsumptionPcs);
        ASSERT_TRUE(rig.device);
        rig.output->self_consumption = true;
        rig.output->self_consumption_rate = 50.0f;
        rig.device->SetState(c.from);
        ASSERT_TRUE(rig.Cycle());
        EXPECT_EQ(rig.last_sent_operation, 10);
        EXPECT_EQ(rig.device->GetOControlOperation()->GetOperationId(), 11);
        rig.output->self_consumption_rate = 20.0f;
        ASSERT_TRUE(rig.Cycle());
        EXPECT_EQ(rig.last_sent_operation, 10);
        EXPECT_EQ(rig.responder.registers[0x0300], 200);
        EXPECT_EQ(rig.device->GetSavedState(), c.saved);
        rig.Cycle();
        EXPECT_EQ(rig.device->GetState(), c.saved);
    }
}

// After a backward flow that restarts the PCS, the rate 0 is written first
// and the recovery command follows.
TEST(RS485DeviceOutputRateTest, ABackwardFlowWritesRateZeroBeforeTheRecoveryCommand) {
    TestRoot root;
    DeviceRig rig(Definition(), kSelfConsumptionPcs);
    ASSERT_TRUE(rig.device);
    rig.output->self_consumption = true;
    rig.output->self_consumption_rate = 60.0f;
    rig.device->SetState(RS485DeviceStateLogging::GetInstance());
    rig.Cycle();  // the first rate is written
    rig.Cycle();
    ASSERT_EQ(rig.device->GetState(), RS485DeviceStateLogging::GetInstance());
    rig.between = [&] {
        rig.services->backward_flow_state = 3;
        rig.device->SetBackwardFlowAction(3);
    };
    rig.Cycle();
    rig.between = nullptr;
    EXPECT_EQ(rig.device->GetState(), RS485DeviceStateOControl::GetInstance());
    EXPECT_EQ(rig.device->GetSavedState(), RS485DeviceStateSendRecoveryCommand::GetInstance());
    EXPECT_EQ(rig.device->GetSelfConsumptionRate(), 0.0f);
    rig.Cycle();
    EXPECT_EQ(rig.responder.registers[0x0300], 0);
    rig.Cycle();
    EXPECT_EQ(rig.device->GetState(), RS485DeviceStateSendRecoveryCommand::GetInstance());
}

// At night under self-consumption control a PCS with an O-control list is
// not polled; a meter is.
TEST(RS485DeviceOutputRateTest, APcsIsNotPolledOutsideTheMeasurementTime) {
    struct Case {
        const char* name;
        std::string definition;
        std::string children;
        bool polled;
    };
    const Case cases[] = {
        {"PCS", Definition(), kSelfConsumptionPcs, false},
        {"meter", Definition("UniversalMeter"), "<type>UniversalMeter</type>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot root;
        LogCapture capture;
        DeviceRig rig(c.definition, c.children);
        ASSERT_TRUE(rig.device);
        rig.output->self_consumption = true;
        VaildTimeManager::GetInstance()->SetMeasurementWindow(std::make_unique<ValidTimeWindow>(ValidTimeWindow{0, 0}));
        rig.device->SetState(RS485DeviceStateLogging::GetInstance());
        EXPECT_EQ(rig.Cycle(), c.polled);
        const std::string log = capture.Finish();
        EXPECT_EQ(log.find("IsEnableMeasurementTime false") != std::string::npos, !c.polled);
    }
}

// Output control needs the plant's output-control id; without it no run
// starts.
TEST(RS485DeviceOutputRateTest, NoRunWithoutAnOutputControlPlant) {
    TestRoot root;
    DeviceRig rig;
    ASSERT_TRUE(rig.device);
    rig.output->output_control = true;
    rig.output->control_rate = 70;
    rig.device->SetState(RS485DeviceStateLogging::GetInstance());
    EXPECT_TRUE(rig.device->IsNeedToChangeOControlState(false));
    EXPECT_FALSE(rig.device->ChangeOControlState());
    rig.Cycle();
    EXPECT_EQ(rig.last_sent_operation, 1);
    EXPECT_EQ(rig.device->GetServerRate(), 100);
}

}  // namespace
}  // namespace orvf
