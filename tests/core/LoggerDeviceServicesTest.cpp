/*
 * Checks that the device services connect the RS485 side to the logger's shared managers. One test
 * covers registration, one follows a reading from an attached device's record into its summary
 * snapshot, and one compares the backward-flow answers with the state manager. Each test creates
 * its TestRoot before it touches the singletons.
 */
#include "core/LoggerDeviceServices.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/OrvalenLoggerStateManager.h"
#include "foundation/Clock.h"
#include "foundation/TimeStamp.h"
#include "message/MeasurementDevice.h"
#include "message/MeasurementValue.h"
#include "support/TestRoot.h"
#include "upload/MeasurementValueManager.h"
#include "upload/SummaryDevice.h"
#include "upload/SummaryDeviceRecord.h"

namespace orvf {
namespace {

TEST(LoggerDeviceServicesTest, InstallRegistersTheCoreAnswers) {
    TestRoot root;
    LoggerDeviceServices::Install();
    EXPECT_NE(std::dynamic_pointer_cast<LoggerDeviceServices>(RS485DeviceServices::GetRegistered()), nullptr);
    // Registering null drops the installed object. The cast below yields null whether nothing or
    // another implementation is then registered, so either outcome passes.
    RS485DeviceServices::Register(nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<LoggerDeviceServices>(RS485DeviceServices::GetRegistered()), nullptr);
}

// A device's record summarises its values, and its catalogue entry is found
// under its key.
TEST(LoggerDeviceServicesTest, AnAttachedDeviceIsInTheCatalogueAndItsValuesReachTheSummary) {
    TestRoot root;
    LoggerDeviceServices services;
    auto catalogue_device = std::make_shared<MeasurementDevice>("0107");
    catalogue_device->AddMeasurementValue(std::make_shared<MeasurementValue>("0107", "01", "111202", "kW"));
    const auto record = services.AttachDevice(1, "0107", catalogue_device);
    ASSERT_TRUE(record);
    record->AddValue(std::make_shared<TimeStamp>(Clock::Now()), "01", "111202", 42.0, 1, "kW", catalogue_device, 7);
    const auto summary = std::dynamic_pointer_cast<SummaryDeviceRecord>(record);
    ASSERT_TRUE(summary);
    const auto snapshot = summary->GetSummaryDevice()->TakeSnapshot();
    ASSERT_TRUE(snapshot);
    // The snapshot key is the code followed by the number, the reverse of the argument order
    // above: "111202" + "01" gives "11120201".
    EXPECT_EQ(snapshot->count("11120201"), 1u);
    MeasurementValueList values;
    MeasurementValueManager::GetInstance()->GetAllMeasurementValues("0107", "", values);
    // The reading has the same number and code as the declared value, so one entry is expected,
    // not two.
    EXPECT_EQ(values.size(), 1u);
}

TEST(LoggerDeviceServicesTest, BackwardFlowAnswersFollowThePlantState) {
    TestRoot root;
    LoggerDeviceServices services;
    // Set on the singleton rather than through the services, so the next check shows that they
    // read the shared state.
    OrvalenLoggerStateManager::GetInstance()->SetBackwardFlowState(3);
    EXPECT_EQ(services.GetBackwardFlowState(), 3);
    struct Case {
        int code;
        bool restart_after_stop;
        bool output_control_allowed;
    };
    // The two answers are not opposites: code 9 gets false for both.
    const Case cases[] = {{1, false, true}, {2, false, true}, {3, true, false}, {9, false, false}};
    // The stored state stays 3 throughout, so the differing answers come from the code passed in.
    for (const Case& c : cases) {
        EXPECT_EQ(services.IsRestartAfterStop(c.code), c.restart_after_stop) << c.code;
        EXPECT_EQ(services.IsOutputControlAllowed(c.code), c.output_control_allowed) << c.code;
    }
    services.ReleaseBackwardFlow();
    EXPECT_EQ(services.GetBackwardFlowState(), 0);
}

}  // namespace
}  // namespace orvf
