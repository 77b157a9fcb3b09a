// The logging manager's channels are real controllers: on a plant of two
// serial channels they poll the simulated communication daemon, and the
// values reach the catalogue and the devices' summary records, which the
// summary cycle knows.

#include <gtest/gtest.h>

#include "OrvfcdSimulator.h"
#include "core/LoggerDeviceServices.h"
#include "core/LoggingManager.h"
#include "message/MeasurementValue.h"
#include "rs485/ChannelControllerTestSupport.h"
#include "rs485/RS485DeviceController.h"
#include "upload/MeasurementValueManager.h"
#include "upload/SummaryDevice.h"
#include "upload/SummaryManager.h"

namespace orvf {
namespace {

using namespace channel_test;

class LoggingManagerSimTest : public ChannelSimFixture {
protected:
    void TearDown() override {
        LoggingManager::GetInstance()->StopLogging();
        SummaryManager::GetInstance()->Stop(0);
        RS485DeviceServices::Register(nullptr);
        ChannelSimFixture::TearDown();
        TestRoot::ResetSingletons();
        Clock::Reset();
    }
};

TEST_F(LoggingManagerSimTest, EveryChannelPollsIntoTheCatalogueAndTheSummary) {
    ASSERT_NO_FATAL_FAILURE(Prepare(1, 2));
    LoggerDeviceServices::Install();
    // Values are summarised only while the summary cycle runs.
    SummaryManager::GetInstance()->Start(1);
    LoggingManager* logging = LoggingManager::GetInstance();
    logging->StartLogging();
    const auto controllers = logging->GetChannelControllers();
    ASSERT_TRUE(controllers);
    ASSERT_EQ(controllers->size(), 2u);
    for (const auto& controller : *controllers) {
        for (const auto& device : controller->GetDeviceControllers()) {
            SCOPED_TRACE(device->GetDeviceKey());
            const auto record = std::dynamic_pointer_cast<SummaryDeviceRecord>(device->GetValueRecord());
            ASSERT_TRUE(record);
            // The values are taken after the reply is judged: wait for them.
            EXPECT_TRUE(WaitFor(
                [&] {
                    const auto snapshot = record->GetSummaryDevice()->TakeSnapshot();
                    return snapshot && !snapshot->empty();
                },
                kWait));
            EXPECT_TRUE(WaitFor(
                [&] {
                    MeasurementValueList values;
                    MeasurementValueManager::GetInstance()->GetAllMeasurementValues(device->GetDeviceKey(), "",
                                                                                    values);
                    return !values.empty();
                },
                kWait));
        }
    }
    logging->StopLogging();
    for (const auto& controller : *controllers) EXPECT_FALSE(controller->IsStarted());
}

}  // namespace
}  // namespace orvf
