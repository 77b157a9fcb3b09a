// Where the devices of a logging channel start: a first start under a
// control initialises, a backward flow still set waits for its recovery,
// anything else logs.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "rs485/DeviceControllerTestSupport.h"
#include "rs485/LoggingInfoChannel.h"
#include "rs485/RS485ChannelController.h"
#include "rs485/RS485ChannelStateLogging.h"
#include "rs485/RS485DeviceServices.h"
#include "rs485/RS485DeviceStateInitialize.h"
#include "rs485/RS485DeviceStateLogging.h"
#include "rs485/RS485DeviceStateWaitingForRecovery.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

// Checks which state a logging channel gives its devices, over a table of plant conditions. These
// services answer the two questions about the first start and the backward flow from plain fields,
// and FakeOutputControl holds the two control flags. Both go into a controller, which the channel
// state receives as its argument. Each case then compares the returned state object and the log
// line that reports the choice.
class FirstLoggingServices : public RS485DeviceServices {
public:
    bool IsFirstLogging() override { return first; }
    std::int32_t GetBackwardFlowState() override { return backward_flow; }

    bool first = false;
    std::int32_t backward_flow = 0;
};

TEST(RS485ChannelStateLoggingTest, TheInitialDeviceStateFollowsTheStartAndThePlant) {
    struct Case {
        const char* name;
        bool first;
        bool self_consumption;
        bool output_control;
        std::int32_t backward_flow;
        // Compared by address with the state's GetInstance() object, so a different object of the
        // same class would fail.
        RS485DeviceState* state;
        const char* line;
    };
    // The rows fix the precedence. Row two initialises although its backward flow is 3, so a first
    // start under a control outranks the flow. Row three is a first start without a control, and
    // its flow of 2 makes it wait. The last row has both controls on, but it is no first start and
    // the flow is 0, so it logs.
    const Case cases[] = {
        {"first, self-consumption", true, true, false, 0, RS485DeviceStateInitialize::GetInstance(),
         "state self_consumption_control RS485DeviceStateInitialize"},
        {"first, output control", true, false, true, 3, RS485DeviceStateInitialize::GetInstance(),
         "state output_control RS485DeviceStateInitialize"},
        {"first, no control, backward flow", true, false, false, 2,
         RS485DeviceStateWaitingForRecovery::GetInstance(), "state RS485DeviceStateWaitingForRecovery backward:2"},
        {"later, self-consumption, backward flow", false, true, false, 1,
         RS485DeviceStateWaitingForRecovery::GetInstance(), "state RS485DeviceStateWaitingForRecovery backward:1"},
        {"later, nothing set", false, true, true, 0, RS485DeviceStateLogging::GetInstance(),
         "state RS485DeviceStateLogging"},
    };
    TestRoot root;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto services = std::make_shared<FirstLoggingServices>();
        services->first = c.first;
        services->backward_flow = c.backward_flow;
        auto control = std::make_shared<device_test::FakeOutputControl>();
        control->self_consumption = c.self_consumption;
        control->output_control = c.output_control;
        RS485ChannelController controller(nullptr, services, control);
        RS485ChannelStateLogging state;
        // Opened anew for each case, so the count of one below covers this case's choice alone.
        LogCapture capture;
        EXPECT_EQ(state.GetInitialDeviceState(controller), c.state);
        EXPECT_EQ(LogCapture::Count(capture.Finish(), std::string("[V] RS485ChStLogging ") + c.line), 1u);
        // These two hold in every row, whichever device state was chosen.
        EXPECT_TRUE(state.IsLogging());
        EXPECT_TRUE(state.IsContinue(controller));
    }
}

}  // namespace
}  // namespace orvf
