/*
 * Drives a device on a test rig through query-and-reply cycles and checks which state it ends in,
 * which operation it sent, what it logged and what else changed. Most transitions are rows of one
 * table: a row arranges the start, one reply is played, and the outcome is compared. Arranging
 * often means running real cycles first, because some states act on what an earlier cycle left in
 * the device and not only on the state set by hand. Separate tests cover the order of follow-ups
 * that compete for the next state, and the identity of the state objects.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rs485/CurrentOperation.h"
#include "rs485/DeviceControllerTestSupport.h"
#include "rs485/RS485DeviceConnectionResult.h"
#include "rs485/RS485DeviceError.h"
#include "rs485/RS485DeviceScanInfo.h"
#include "rs485/RS485DeviceSerialResult.h"
#include "rs485/RS485DeviceState.h"
#include "rs485/RS485DeviceStateAccessStop.h"
#include "rs485/RS485DeviceStateConnectionCheck.h"
#include "rs485/RS485DeviceStateConnectionErrorCheck.h"
#include "rs485/RS485DeviceStateGetSerial.h"
#include "rs485/RS485DeviceStateIGOControl.h"
#include "rs485/RS485DeviceStateInitialize.h"
#include "rs485/RS485DeviceStateLogging.h"
#include "rs485/RS485DeviceStateOControl.h"
#include "rs485/RS485DeviceStateRestart.h"
#include "rs485/RS485DeviceStateRestarting.h"
#include "rs485/RS485DeviceStateScan.h"
#include "rs485/RS485DeviceStateSendRecoveryCommand.h"
#include "rs485/RS485DeviceStateSendStopCommand.h"
#include "rs485/RS485DeviceStateWaitingForRecovery.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

using namespace device_test;

// A device without a state yields the text "null", so the string comparison fails with a readable
// message instead of reading through a null pointer.
const char* NameOf(RS485DeviceState* state) { return state != nullptr ? state->GetName() : "null"; }

// Errors are raised at the first failure.
const std::string kNoWait = "<errorWaitingTime>0</errorWaitingTime>";

// One row of the transition table. The fields are filled by position, so a new field or a changed
// order affects every row in Cases().
struct StateCase {
    const char* name;
    std::string children;                     // of the device's settings entry
    std::function<void(DeviceRig&)> arrange;  // fakes' answers, earlier cycles, the state to start in
    Reply event;                              // the reply of the cycle under test
    const char* next;                         // the state after it
    int sent;                                 // the operation sent in it (0: none)
    const char* line;                         // a log line it writes ("" none asked)
    std::function<void(DeviceRig&)> verify;   // further effects, when any
};

// Puts the device straight into a state without a cycle, so nothing has been sent or answered yet
// when the next cycle starts.
void In(DeviceRig& rig, RS485DeviceState* state) { rig.device->SetState(state); }

// The rows keep their lambdas in std::function objects that outlive this function. The helpers
// therefore capture each other and their arguments by value; a reference to a local here would
// dangle once the table is returned.
std::vector<StateCase> Cases() {
    auto logging = [](DeviceRig& rig) { In(rig, RS485DeviceStateLogging::GetInstance()); };
    // Raises the communication error: Logging, one time-out.
    auto raised = [](DeviceRig& rig) {
        // Works only in rows that also pass kNoWait. With the default waiting time a single
        // time-out leaves the device in Logging with no error raised, as the row "logging waits
        // out a failure" shows.
        In(rig, RS485DeviceStateLogging::GetInstance());
        rig.Cycle(Reply::kTimeout);
    };
    auto access_stopped = [raised](DeviceRig& rig) {
        raised(rig);
        // The second time-out arrives in ConnectionErrorCheck and moves the device on to
        // AccessStop, so the cycle under test starts there.
        rig.Cycle(Reply::kTimeout);
    };
    auto self_consumption = [](DeviceRig& rig) {
        rig.output->self_consumption = true;
        // The registers hold tenths of a percent, so 50.0 is expected as 500 in the rows that
        // check them.
        rig.output->self_consumption_rate = 50.0f;
    };
    // Leaves the device in OControl with operation 10 done. The cycle under test then sends
    // operation 11, the last of the run, and returns to Logging.
    auto in_ocontrol = [self_consumption](DeviceRig& rig) {
        self_consumption(rig);
        In(rig, RS485DeviceStateLogging::GetInstance());
        rig.Cycle();  // the rate is taken, operation 10 written and answered
    };
    // Both flags are set: ig_condition stands for the missing valid clock, and output_control is
    // on. The device starts in Logging, so the first cycle still sends the logging operation 1 and
    // only its reply leads to IGOControl.
    auto ig = [](DeviceRig& rig) {
        rig.output->output_control = true;
        rig.output->ig_condition = true;
        In(rig, RS485DeviceStateLogging::GetInstance());
    };
    auto in_ig = [ig](DeviceRig& rig) {
        ig(rig);
        rig.Cycle();
    };
    // Prepares a stop command whose outcome depends on the action code given earlier: 3 goes on to
    // the recovery command, 2 only waits.
    auto stop_after = [](std::int32_t code) {
        return [code](DeviceRig& rig) {
            In(rig, RS485DeviceStateLogging::GetInstance());
            rig.device->SetBackwardFlowAction(code);
            // This cycle makes the device take up the requested action. Without it the stop state
            // would have no code to decide by.
            rig.Cycle();
            // The cycle above has already moved the device to SendRecoveryCommand or
            // WaitingForRecovery, so the stop state is set by hand afterwards.
            In(rig, RS485DeviceStateSendStopCommand::GetInstance());
        };
    };
    const std::string slc = "<selfConsumptionControlEnabled>1</selfConsumptionControlEnabled>";
    // Checks the stored result of a serial read: code 0 with the text on success, 7 after a
    // time-out and 8 after a parity error, both with an empty serial.
    auto serial = [](int code, const char* text) {
        return [code, text](DeviceRig& rig) {
            // In a lambda, ASSERT_TRUE returns from the lambda only. That is enough to avoid using
            // a missing result below, while the test loop goes on to its log check.
            ASSERT_TRUE(rig.device->GetSerialResult());
            EXPECT_EQ(rig.device->GetSerialResult()->GetResultCode(), code);
            EXPECT_EQ(rig.device->GetSerialResult()->GetSerial(), text);
        };
    };
    // Device information must be present exactly when the code is 0. A scan that times out still
    // leaves a result, with code 4 and no device information.
    auto scan = [](int code) {
        return [code](DeviceRig& rig) {
            ASSERT_TRUE(rig.device->GetScanInfo());
            EXPECT_EQ(rig.device->GetScanInfo()->GetResultCode(), code);
            EXPECT_EQ(rig.device->GetScanInfo()->GetDeviceInfo() != nullptr, code == 0);
        };
    };
    auto connected = [](bool yes) {
        return [yes](DeviceRig& rig) {
            ASSERT_TRUE(rig.device->GetConnectionResult());
            EXPECT_EQ(rig.device->GetConnectionResult()->IsConnected(), yes);
        };
    };
    // Tells a raised communication error from a failure that was merely seen. Several rows expect
    // false after a time-out, because the state waits or the waiting time has not run out.
    auto raised_flag = [](bool yes) {
        return [yes](DeviceRig& rig) { EXPECT_EQ(rig.device->GetDeviceError()->IsCommunicationError(), yes); };
    };
    // The expected operation is the one sent in the last cycle, before its reply changed the
    // state. A row can therefore end in one state and show the operation of another: a backward
    // flow taken in Logging still shows operation 1.
    return {
        // ---- Initialize ----
        {"init sends its list in order", "", [](DeviceRig& r) { In(r, RS485DeviceStateInitialize::GetInstance()); },
         Reply::kNormal, "Initialize", 20, "", nullptr},
        {"init skips the output limit under output control", "",
         [](DeviceRig& r) {
             In(r, RS485DeviceStateInitialize::GetInstance());
             r.Cycle();
             // Output control is switched on only after the first operation has gone out. The
             // second cycle then passes over the middle operation and sends 22, which ends the
             // list one cycle sooner than in the next row.
             r.output->output_control = true;
         },
         Reply::kNormal, "Logging", 22, "VariableInfo Name:Seigenchi found skip operation", nullptr},
        {"init ends after its last operation", "",
         [](DeviceRig& r) {
             In(r, RS485DeviceStateInitialize::GetInstance());
             r.Cycle();
             // Two cycles use up the first two operations, so the cycle under test sends the third
             // and last one, 22, and its reply ends the initialization.
             r.Cycle();
         },
         Reply::kNormal, "Logging", 22, "", nullptr},
        {"init registers a failure and stays", kNoWait,
         [](DeviceRig& r) { In(r, RS485DeviceStateInitialize::GetInstance()); }, Reply::kTimeout, "Initialize", 20,
         "M/W timeout err.", raised_flag(true)},
        // ---- Logging ----
        {"logging takes the values", "", logging, Reply::kNormal, "Logging", 1, "[01][111202]",
         [](DeviceRig& r) { EXPECT_EQ(r.services->values.count("01:111202"), 1u); }},
        {"logging tracks a value error", "",
         [logging](DeviceRig& r) {
             logging(r);
             // The reply itself is well formed and only a value in it signals an error. The device
             // stays in Logging and records an operation error, which is kept apart from
             // communication errors.
             r.responder.registers[0x0101] = 0xFFFF;
         },
         Reply::kNormal, "Logging", 1, "Create ErrInf [E101:257:Alarm]",
         [](DeviceRig& r) { EXPECT_TRUE(r.device->GetDeviceError()->HasOperationErrors()); }},
        {"logging waits out a failure", "", logging, Reply::kTimeout, "Logging", 1, "M/W timeout err.",
         raised_flag(false)},
        {"logging raises the error", kNoWait, logging, Reply::kTimeout, "ConnectionErrorCheck", 1, "",
         raised_flag(true)},
        {"a broken frame is a failure", kNoWait, logging, Reply::kBadCrc, "ConnectionErrorCheck", 1, "ResCnd",
         [](DeviceRig& r) { EXPECT_EQ(r.device->GetDeviceError()->GetErrorName(), "CRCError"); }},
        {"a reply without outcome changes nothing", kNoWait, logging, Reply::kShort, "Logging", 1,
         "AnalyzeRes return null. OpeId [1]", raised_flag(false)},
        // ---- ConnectionErrorCheck and AccessStop ----
        {"error check stops access on a failure", kNoWait, raised, Reply::kTimeout, "AccessStop", 1, "",
         raised_flag(true)},
        {"error check recovers", kNoWait, raised, Reply::kNormal, "Logging", 1, "", raised_flag(false)},
        {"access stop lets the device back", kNoWait, access_stopped, Reply::kNormal, "Logging", 1, "",
         raised_flag(false)},
        // ---- Restart and Restarting ----
        {"restart goes on to restarting", "", [](DeviceRig& r) { In(r, RS485DeviceStateRestart::GetInstance()); },
         Reply::kNormal, "Restarting", 5, "", nullptr},
        {"a failed restart returns to logging", "", [](DeviceRig& r) { In(r, RS485DeviceStateRestart::GetInstance()); },
         Reply::kTimeout, "Logging", 5, "", nullptr},
        {"restarting ends at a normal reply", "",
         [](DeviceRig& r) { In(r, RS485DeviceStateRestarting::GetInstance()); }, Reply::kNormal, "Logging", 1, "",
         nullptr},
        {"restarting waits through failures", kNoWait,
         [](DeviceRig& r) { In(r, RS485DeviceStateRestarting::GetInstance()); }, Reply::kTimeout, "Restarting", 1, "",
         raised_flag(false)},
        // ---- Backward flow ----
        {"a backward flow to restart sends the recovery command", "",
         [logging](DeviceRig& r) {
             logging(r);
             // The action is requested before the cycle, yet operation 1 is still sent; the
             // request decides only where the device goes after the reply.
             r.device->SetBackwardFlowAction(3);
         },
         Reply::kNormal, "SendRecoveryCommand", 1, "", nullptr},
        {"a backward flow without restart waits", "",
         [logging](DeviceRig& r) {
             logging(r);
             r.device->SetBackwardFlowAction(2);
         },
         Reply::kNormal, "WaitingForRecovery", 1, "", nullptr},
        {"a stop to restart goes on to the recovery command", "", stop_after(3), Reply::kNormal, "SendRecoveryCommand",
         4, "", nullptr},
        {"a stop without restart waits", "", stop_after(2), Reply::kNormal, "WaitingForRecovery", 4, "", nullptr},
        {"a failed stop is sent again", "", stop_after(3), Reply::kTimeout, "SendStopCommand", 4,
         "ComErr Could not Stop", nullptr},
        {"the recovery command ends in waiting", "",
         [](DeviceRig& r) { In(r, RS485DeviceStateSendRecoveryCommand::GetInstance()); }, Reply::kNormal,
         "WaitingForRecovery", 5, "", nullptr},
        {"a failed recovery command is sent again", "",
         [](DeviceRig& r) { In(r, RS485DeviceStateSendRecoveryCommand::GetInstance()); }, Reply::kTimeout,
         "SendRecoveryCommand", 5, "ComErr Could not Rstart", nullptr},
        {"waiting ends the backward flow", "",
         [](DeviceRig& r) { In(r, RS485DeviceStateWaitingForRecovery::GetInstance()); }, Reply::kNormal, "Logging", 1,
         "", [](DeviceRig& r) { EXPECT_EQ(r.services->released, 1); }},
        {"waiting ignores failures", kNoWait,
         [](DeviceRig& r) { In(r, RS485DeviceStateWaitingForRecovery::GetInstance()); }, Reply::kTimeout,
         "WaitingForRecovery", 1, "", [](DeviceRig& r) { EXPECT_EQ(r.services->released, 0); }},
        // ---- OControl ----
        {"a first rate starts the O-control run", slc,
         [self_consumption, logging](DeviceRig& r) {
             self_consumption(r);
             // The rate is in place before the first Logging cycle. That cycle sees a change from
             // no rate to 50 and sends operation 10 at once, in place of the logging read.
             logging(r);
         },
         Reply::kNormal, "OControl", 10, "Chg output rate [] -> 50.000000",
         [](DeviceRig& r) { EXPECT_EQ(r.responder.registers[0x0300], 500); }},
        {"the run ends in the state it left", slc, in_ocontrol, Reply::kNormal, "Logging", 11, "",
         [](DeviceRig& r) { EXPECT_EQ(r.responder.registers[0x0304], 500); }},
        {"a failed O-control write is given up", slc,
         [self_consumption, logging](DeviceRig& r) {
             self_consumption(r);
             // A single timed-out cycle is enough to give up the write. The run is not ended by
             // it: the device stays in OControl and its next operation is 11.
             logging(r);
         },
         Reply::kTimeout, "OControl", 10, "UpdatePracticeCountAndCheckNextOperation retry cnt full, chg to next ope",
         [](DeviceRig& r) { EXPECT_EQ(r.device->GetOControlOperation()->GetOperationId(), 11); }},
        // ---- IGOControl ----
        {"no valid clock: the IG-O-control list", "", ig, Reply::kNormal, "IGOControl", 1,
         "SetDeviceState IG-O-Control", nullptr},
        {"a valid clock: back to logging", "",
         [in_ig](DeviceRig& r) {
             in_ig(r);
             // The clock becomes valid while the device is in IGOControl. Operation 30 of that
             // list is still sent, and the reply then brings the device back to Logging.
             r.output->ig_condition = false;
         },
         Reply::kNormal, "Logging", 30, "Recover IG-O-Control->Logging", nullptr},
        {"IG-O-control raises the error", kNoWait, in_ig, Reply::kTimeout, "ConnectionErrorCheck", 30, "",
         raised_flag(true)},
        // ---- One-shot commands ----
        {"serial read", "",
         [](DeviceRig& r) {
             In(r, RS485DeviceStateGetSerial::GetInstance());
             // Each register carries two characters, high byte first: 0x4142 is "AB" and 0x4331 is
             // "C1", which makes the serial "ABC1".
             r.responder.registers[0x0200] = 0x4142;
             r.responder.registers[0x0201] = 0x4331;
         },
         Reply::kNormal, "GetSerial", 7, "Srl is [ABC1]", serial(0, "ABC1")},
        {"serial read time-out", "", [](DeviceRig& r) { In(r, RS485DeviceStateGetSerial::GetInstance()); },
         Reply::kTimeout, "GetSerial", 7, "", serial(7, "")},
        {"serial read parity error", "", [](DeviceRig& r) { In(r, RS485DeviceStateGetSerial::GetInstance()); },
         Reply::kParity, "GetSerial", 7, "", serial(8, "")},
        {"scan finds the model and reads the serial", "",
         [](DeviceRig& r) { In(r, RS485DeviceStateScan::GetInstance()); }, Reply::kNormal, "GetSerial", 8, "", scan(0)},
        {"scan without answer", "", [](DeviceRig& r) { In(r, RS485DeviceStateScan::GetInstance()); }, Reply::kTimeout,
         "Scan", 8, "", scan(4)},
        {"connection check answered", "", [](DeviceRig& r) { In(r, RS485DeviceStateConnectionCheck::GetInstance()); },
         Reply::kNormal, "ConnectionCheck", 1, "", connected(true)},
        {"connection check unanswered", "", [](DeviceRig& r) { In(r, RS485DeviceStateConnectionCheck::GetInstance()); },
         Reply::kTimeout, "ConnectionCheck", 1, "", connected(false)},
    };
}

// Every row gets its own root, log capture and rig, so neither the fakes nor the device state
// carry over from one row to the next. The trace names the row in each failure message.
TEST(RS485DeviceStateTest, EachStateAnswersEachEventAsItsTableSays) {
    for (const StateCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        TestRoot root;
        // Capturing starts before the rig is built and before arrange runs, so the log also holds
        // lines from the earlier cycles, not only from the cycle under test.
        LogCapture capture;
        DeviceRig rig(Definition(), c.children);
        ASSERT_TRUE(rig.device);
        c.arrange(rig);
        // The cycle under test. It must stay the last one played, because last_sent_operation is
        // overwritten by each query.
        rig.Cycle(c.event);
        EXPECT_STREQ(NameOf(rig.device->GetState()), c.next);
        EXPECT_EQ(rig.last_sent_operation, c.sent);
        // Rows without further effects pass nullptr, which makes an empty std::function; calling
        // that would throw.
        if (c.verify) c.verify(rig);
        const std::string log = capture.Finish();
        if (*c.line != '\0') {
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
        }
    }
}

// After a handled reply the follow-ups run in a fixed order, so the last
// one asked for decides: restart, backward flow, the output control's
// clock, the recovery command.
TEST(RS485DeviceStateTest, FollowUpsAfterAReplyRunInOrder) {
    // A backward_flow of 0 means that no action is requested. The name of the expected state also
    // serves as the trace of the case.
    struct Case {
        bool restart;
        std::int32_t backward_flow;
        bool ig;
        bool recovery;
        const char* next;
    };
    // The first four rows add one request at a time, and each newly added one takes over the next
    // state: Restart, WaitingForRecovery, IGOControl, SendRecoveryCommand. The fifth shows that
    // the recovery command wins without a restart too, and the last that nothing asked leaves the
    // device in Logging.
    const Case cases[] = {
        {true, 0, false, false, "Restart"},
        {true, 2, false, false, "WaitingForRecovery"},
        {true, 2, true, false, "IGOControl"},
        {true, 2, true, true, "SendRecoveryCommand"},
        {false, 0, true, true, "SendRecoveryCommand"},
        {false, 0, false, false, "Logging"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next);
        TestRoot root;
        DeviceRig rig(Definition(), "<selfConsumptionControlEnabled>1</selfConsumptionControlEnabled>");
        ASSERT_TRUE(rig.device);
        rig.device->SetState(RS485DeviceStateLogging::GetInstance());
        rig.output->output_control = c.ig;
        // Both flags follow the case's ig value, because the switch to IGOControl is tested with
        // output control on and the clock invalid together.
        rig.output->ig_condition = c.ig;
        // Asked while the query is out, as other threads do.
        rig.between = [&] {
            if (c.restart) {
                // Returns 1 when the request is accepted; the same holds for SetNeedsRestartAllPcs
                // below. Checking it keeps a refused request from looking like a wrong follow-up
                // order.
                EXPECT_EQ(rig.device->RequestRestart(), 1);
            }
            if (c.backward_flow != 0) rig.device->SetBackwardFlowAction(c.backward_flow);
            if (c.recovery) {
                EXPECT_EQ(rig.device->SetNeedsRestartAllPcs(), 1);
            }
        };
        rig.Cycle();
        EXPECT_STREQ(NameOf(rig.device->GetState()), c.next);
        // The backward flow must have been consumed even in the rows where a later follow-up
        // decided the state; being overruled does not leave it pending for the next cycle.
        EXPECT_FALSE(rig.device->IsBackwardFlowActionPending());
        // The restart is acted on once more, by the next query; every other
        // flag was taken once.
        rig.between = nullptr;
        // With the callback cleared, this cycle makes no new requests, so what it sends comes only
        // from what the first cycle left behind.
        rig.Cycle();
        if (c.restart) {
            // Operation 5 is the restart command. It is expected in every row with a restart,
            // including those where the device had moved on to WaitingForRecovery or IGOControl.
            EXPECT_EQ(rig.last_sent_operation, 5);
        }
    }
}

// Devices refer to their state by pointer, so each state class must hand out one object of its
// own. The list holds one entry for each state class.
TEST(RS485DeviceStateTest, EveryStateIsOneInstance) {
    const std::vector<RS485DeviceState*> states = {
        RS485DeviceStateInitialize::GetInstance(),
        RS485DeviceStateLogging::GetInstance(),
        RS485DeviceStateConnectionErrorCheck::GetInstance(),
        RS485DeviceStateAccessStop::GetInstance(),
        RS485DeviceStateRestart::GetInstance(),
        RS485DeviceStateRestarting::GetInstance(),
        RS485DeviceStateSendStopCommand::GetInstance(),
        RS485DeviceStateSendRecoveryCommand::GetInstance(),
        RS485DeviceStateWaitingForRecovery::GetInstance(),
        RS485DeviceStateOControl::GetInstance(),
        RS485DeviceStateIGOControl::GetInstance(),
        RS485DeviceStateGetSerial::GetInstance(),
        RS485DeviceStateScan::GetInstance(),
        RS485DeviceStateConnectionCheck::GetInstance(),
    };
    // Compares each pair once by starting the inner loop after the outer index; two classes
    // returning the same object would fail here.
    for (std::size_t i = 0; i < states.size(); ++i) {
        for (std::size_t j = i + 1; j < states.size(); ++j) EXPECT_NE(states[i], states[j]);
    }
    TestRoot::ResetSingletons();
    // Resetting the singletons between tests must not replace the state objects, or a pointer
    // taken earlier would no longer match. Index 1 is the Logging entry, so this line depends on
    // the order of the list above.
    EXPECT_EQ(RS485DeviceStateLogging::GetInstance(), states[1]);
}

}  // namespace
}  // namespace orvf
