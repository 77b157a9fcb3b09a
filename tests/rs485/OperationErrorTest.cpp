// The value errors of a device's operations under the settable clock: which
// variables are tracked, which reply recovers which error, what is dropped
// without a report, and the restore of open errors from the status log at
// logging start. The reports go through the logger core's handler into the
// real status log.

#include "rs485/OperationError.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/DaemonDeviceErrorReport.h"
#include "core/LoggingManager.h"
#include "database/StatusLogDataBase.h"
#include "devicedef/DefinitionDevice.h"
#include "devicedef/DeviceDefinitionTestSupport.h"
#include "devicedef/DeviceOperation.h"
#include "foundation/Clock.h"
#include "foundation/TimeStamp.h"
#include "message/OperationController.h"
#include "rs485/DeviceErrorReport.h"
#include "rs485/DeviceErrorTestSupport.h"
#include "rs485/ErrorInformation.h"
#include "rs485/RS485DeviceError.h"
#include "settings/LoggerSettingXmlManager.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

using testing_support::AtSecond;
using testing_support::FakeErrorOwner;
using testing_support::MakeVariable;
using testing_support::StatusRows;

using Variable = std::shared_ptr<Variableinformation>;

// An empty level or code leaves the whole attribute out instead of writing it empty, which is how
// a test gets a variable without one. The text in more is appended as it stands, for attributes
// such as DeviceNumber.
Variable Var(const std::string& name, int address, const std::string& level, const std::string& code,
             const std::string& more = "") {
    return MakeVariable("Type=\"uint16\" Name=\"" + name + "\" Address=\"" + std::to_string(address) + "\"" +
                        (level.empty() ? "" : " ErrLevel=\"" + level + "\"") +
                        (code.empty() ? "" : " ErrCode=\"" + code + "\"") + (more.empty() ? "" : " " + more));
}

VariableList List(std::initializer_list<Variable> variables) { return VariableList(variables); }

// The tests hand error_ lists of detected and undetected variables on behalf of owner_, whose
// waiting time, connected devices and logging list they may change beforehand. a_ and b_ differ in
// address, level and code, so a row such as 2:E2 tells which of them was reported.
class OperationErrorTest : public testing_support::DeviceErrorReportTest {
protected:
    FakeErrorOwner owner_;
    RS485DeviceError error_;
    const Variable a_ = Var("Alarm", 4, "1", "E1");
    const Variable b_ = Var("Fan", 6, "2", "E2");
};

TEST_F(OperationErrorTest, AnErrorIsReportedOnceAfterTheWaitingTime) {
    const VariableList detected = List({a_});
    const VariableList none;
    // The first detection starts the waiting time. The error is tracked from here on, although no
    // row exists yet.
    error_.UpdateOperationErrors(owner_, 1, &detected, &none);
    EXPECT_TRUE(error_.HasOperationErrors());
    AtSecond(59);
    error_.UpdateOperationErrors(owner_, 1, &detected, &none);
    EXPECT_EQ(StatusRows(), "");
    // The fake owner waits 60 seconds unless a test changes it, and the limit is inclusive:
    // nothing at 59, the row at 60. The call at 600 finds the error still present and must not add
    // a second row.
    AtSecond(60);
    error_.UpdateOperationErrors(owner_, 1, &detected, &none);
    AtSecond(600);
    error_.UpdateOperationErrors(owner_, 1, &detected, &none);
    EXPECT_EQ(StatusRows(), "1:E1");
}

TEST_F(OperationErrorTest, TheUndetectedListDecidesWhichErrorsRecover) {
    // Without a waiting time a single call is enough to write a detection or a recovery.
    owner_.waiting_ms = 0;
    const VariableList both = List({a_, b_});
    const VariableList only_a = List({a_});
    const VariableList only_b = List({b_});
    const VariableList none;
    // undetected points at one of the lists above, which therefore have to outlive the cases. rows
    // is the whole status log after both updates, not just what the second one adds.
    struct Case {
        const char* name;
        const VariableList* undetected;
        std::string rows;
    };
    // A stays; with an undetected list only its variables recover, without
    // one every tracked error not detected now does.
    const std::vector<Case> cases = {
        {"B listed as undetected", &only_b, "1:E1 2:E2 R:E2"},
        {"no undetected list", &none, "1:E1 2:E2 R:E2"},
        {"only A listed, which is also detected", &only_a, "1:E1 2:E2 R:E1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A root and an error object for each case let the status log start empty, so that the
        // rows of one case don't show up in the next.
        TestRoot root;
        RS485DeviceError error;
        error.UpdateOperationErrors(owner_, 1, &both, &none);
        ASSERT_EQ(StatusRows(), "1:E1 2:E2");
        AtSecond(1);
        // Now A alone is detected. In the last case A is also listed as undetected, and that list
        // wins: A recovers, while B, which is in neither list, stays open. An empty undetected
        // list counts as having none, so there B recovers.
        error.UpdateOperationErrors(owner_, 1, &only_a, c.undetected);
        EXPECT_EQ(StatusRows(), c.rows);
        // The next case has to detect its errors at second 0 again.
        AtSecond(0);
    }
}

TEST_F(OperationErrorTest, WhatIsNeverTrackedOrDroppedUnreported) {
    const VariableList none;
    // An operation without errors and a reply without any creates nothing.
    error_.UpdateOperationErrors(owner_, 1, &none, &none);
    EXPECT_FALSE(error_.HasOperationErrors());
    // Nor does a reply whose error variables have no level or no code.
    const VariableList untracked = List({Var("NoLevel", 1, "", "E7"), Var("NoCode", 2, "1", "")});
    error_.UpdateOperationErrors(owner_, 1, &untracked, &none);
    EXPECT_FALSE(error_.HasOperationErrors());
    // Either list missing: nothing at all.
    const VariableList detected = List({a_});
    // A null pointer is not the same as an empty list. With an empty undetected list this
    // detection would be tracked, as the calls further down show.
    error_.UpdateOperationErrors(owner_, 1, &detected, nullptr);
    error_.UpdateOperationErrors(owner_, 1, nullptr, &none);
    EXPECT_FALSE(error_.HasOperationErrors());

    // An error gone before its waiting time passed is dropped without rows,
    // once it has stayed away as long.
    error_.UpdateOperationErrors(owner_, 1, &detected, &none);
    // The absence is first noticed at second 30, so its 60 seconds run until 90. Until then the
    // record is kept, in case the error comes back.
    AtSecond(30);
    error_.RecoverOperationErrors(owner_, 1);
    EXPECT_TRUE(error_.HasOperationErrors());
    AtSecond(90);
    // Recovering all operations applies the same waiting time as recovering a single one. As the
    // detection was never reported, no recovery row is written either.
    error_.RecoverAllOperationErrors(owner_);
    EXPECT_FALSE(error_.HasOperationErrors());
    EXPECT_EQ(StatusRows(), "");
}

TEST_F(OperationErrorTest, SameCodeAtTwoAddressesIsTwoErrors) {
    owner_.waiting_ms = 0;
    // Errors are told apart by a key of code, address and name. Two registers that share code and
    // name thus keep separate records, and each writes its own row.
    const VariableList detected = List({Var("Temp", 10, "1", "E9"), Var("Temp", 11, "1", "E9")});
    const VariableList none;
    error_.UpdateOperationErrors(owner_, 1, &detected, &none);
    const auto operation = error_.GetOperationError(1);
    ASSERT_TRUE(operation);
    EXPECT_EQ(operation->GetErrorCount(), 2u);
    EXPECT_TRUE(operation->Find("E9:10:Temp"));
    EXPECT_TRUE(operation->Find("E9:11:Temp"));
    EXPECT_EQ(StatusRows(), "1:E9 1:E9");
}

TEST_F(OperationErrorTest, ErrorsOfConnectedDevices) {
    owner_.waiting_ms = 0;
    // The owner knows a connected device number 2 and none with number 3.
    owner_.connected["2"] = "PCS-B";
    // Number 0 means the device itself, so its row carries neither a device name nor a number.
    const VariableList detected = List({Var("Own", 1, "1", "E1", "DeviceNumber=\"0\""),
                                        Var("Behind", 2, "1", "E2", "DeviceNumber=\"2\""),
                                        Var("Missing", 3, "1", "E3", "DeviceNumber=\"3\"")});
    const VariableList none;
    // The capture has to start before the update, because the two lines checked at the end are
    // written while it runs.
    LogCapture capture;
    error_.UpdateOperationErrors(owner_, 1, &detected, &none);
    // The three variables all have level 1, so the filter can't be what hides E3. Its row is
    // missing because device 3 is not connected.
    const auto rows = StatusLogDataBase::GetInstance()->GetDatFromDateAndLogLevel(
        *TimeStamp::ParseDateTime("2024-05-01 00:00:00"), *TimeStamp::ParseDateTime("2024-05-01 23:59:59"), {"1"});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].errorCode, "E1");
    EXPECT_EQ(rows[0].deviceName, "");
    EXPECT_EQ(rows[0].deviceNumber, "");
    EXPECT_EQ(rows[1].errorCode, "E2");
    EXPECT_EQ(rows[1].deviceName, "PCS-B");
    EXPECT_EQ(rows[1].deviceNumber, "2");
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[D] OpeErr Create ErrInf [E1:1:Own]"), 1u) << log;
    // The error of the absent device leaves this debug line in place of a record and a row.
    EXPECT_EQ(LogCapture::Count(log, "[D] OpeErr Err is not enable [E3:3:Missing]"), 1u) << log;
}

TEST_F(OperationErrorTest, ClearingReportsNoRecovery) {
    owner_.waiting_ms = 0;
    const VariableList detected = List({a_, b_});
    const VariableList none;
    // The same two variables under operations 1 and 2 are separate errors, which makes four rows.
    error_.UpdateOperationErrors(owner_, 1, &detected, &none);
    error_.UpdateOperationErrors(owner_, 2, &detected, &none);
    error_.ClearOperationErrors();
    EXPECT_FALSE(error_.HasOperationErrors());
    // Long after the waiting time there is still no R row, since clearing forgot the records and
    // left nothing to recover.
    AtSecond(600);
    error_.RecoverAllOperationErrors(owner_);
    EXPECT_EQ(StatusRows(), "1:E1 2:E2 1:E1 2:E2");

    // Nor does a recovery of the undetected ones with no detected list.
    OperationError operation(1);
    // With the waiting time at 0, this detection writes the fifth row at once.
    operation.Detect(owner_, *a_);
    // An empty detected list and a null one are treated alike here: neither is taken to mean that
    // the errors have gone, so the record stays open.
    operation.RecoverUndetected(owner_, &none);
    operation.RecoverUndetected(owner_, nullptr);
    EXPECT_FALSE(operation.IsEmpty());
    EXPECT_EQ(StatusRows(), "1:E1 2:E2 1:E1 2:E2 1:E1");
}

// Two operations over registers 0 to 4 and 16 to 18. E1 lies on the upper
// bound of the first, E5 just above it, E2 on the upper bound of the
// second; E3 belongs to a connected device the plant does not have.
const char* const kDefinition = R"(<?xml version="1.0" encoding="UTF-8"?>
<lggrdev:Devices xmlns:lggrdev="urn:orvf:device-definition:1" FileName="ErrMeter.xml" Version="1">
  <lggrdev:Device>
    <lggrdev:DeviceInfo>
      <lggrdev:Type>UniversalMeter</lggrdev:Type>
      <lggrdev:Manufacturer>Test</lggrdev:Manufacturer>
      <lggrdev:Model Version="1">ERR</lggrdev:Model>
      <lggrdev:RS485Mode>ModbusRTU</lggrdev:RS485Mode>
    </lggrdev:DeviceInfo>
    <lggrdev:Operations>
      <lggrdev:OperationInfo Mode="low" OperationId="1">
        <lggrdev:Query QueryId="1" Function="3" Address="0" Number="2"/>
        <lggrdev:Response><lggrdev:ResponseId>1</lggrdev:ResponseId></lggrdev:Response>
      </lggrdev:OperationInfo>
      <lggrdev:OperationInfo Mode="high" OperationId="2">
        <lggrdev:Query QueryId="1" Function="3" Address="16" Number="1"/>
        <lggrdev:Response><lggrdev:ResponseId>1</lggrdev:ResponseId></lggrdev:Response>
      </lggrdev:OperationInfo>
    </lggrdev:Operations>
    <lggrdev:Properties>
      <lggrdev:Property>
        <lggrdev:Variables>
          <lggrdev:VariableInfo Type="uint16" Name="Alarm" Address="4" ErrLevel="1" ErrCode="E1"/>
          <lggrdev:VariableInfo Type="uint16" Name="Over" Address="5" ErrLevel="1" ErrCode="E5"/>
          <lggrdev:VariableInfo Type="uint16" Name="Fan" Address="18" ErrLevel="2" ErrCode="E2"/>
          <lggrdev:VariableInfo Type="uint16" Name="Sub" Address="1" ErrLevel="1" ErrCode="E3" DeviceNumber="3"/>
        </lggrdev:Variables>
      </lggrdev:Property>
      <lggrdev:Queries>
        <lggrdev:QueryInfo Name="read" QueryId="1">
          <lggrdev:VariableInfo Type="char" Name="SlaveAddress"/>
          <lggrdev:VariableInfo Type="char" Name="Function"/>
          <lggrdev:VariableInfo Type="uint16" Name="Address"/>
          <lggrdev:VariableInfo Type="uint16" Name="Number"/>
          <lggrdev:VariableInfo Type="uint16" Name="ErrorCheck"/>
        </lggrdev:QueryInfo>
      </lggrdev:Queries>
      <lggrdev:Responses>
        <lggrdev:ResponseInfo Name="read reply" ResponseId="1">
          <lggrdev:VariableInfo Type="char" Name="SlaveAddress"/>
          <lggrdev:VariableInfo Type="char" Name="Function"/>
          <lggrdev:VariableInfo Type="char" Name="ByteCount"/>
          <lggrdev:VariableInfo Type="unknownbinary" Name="Data"/>
          <lggrdev:VariableInfo Type="uint16" Name="ErrorCheck"/>
        </lggrdev:ResponseInfo>
      </lggrdev:Responses>
    </lggrdev:Properties>
  </lggrdev:Device>
</lggrdev:Devices>)";

// Writes one row directly into the status log, with the last three texts empty. A failing ASSERT
// leaves just this helper: the test is marked as failed but runs on with the row missing.
void InsertRow(const std::string& time, const std::string& level, const std::string& id, const std::string& code) {
    const auto stamp = TimeStamp::ParseDateTime(time);
    ASSERT_TRUE(StatusLogDataBase::GetInstance()->InsertStatusLog(stamp.get(), level, id, code, "", "", ""));
}

TEST_F(OperationErrorTest, OpenErrorsOfTheStatusLogAreRestoredWithoutASecondReport) {
    const auto definition = testing_support::ParseDefinition(kDefinition);
    ASSERT_TRUE(definition);
    // Rows of the day before: E1, E5, E3 and E7 (no variable) of this
    // device, E2 of another one, and E4 detected and recovered.
    InsertRow("2024-04-30 08:00:00", "1", "0101", "E1");
    InsertRow("2024-04-30 08:00:01", "1", "0101", "E5");
    InsertRow("2024-04-30 08:00:02", "1", "0101", "E3");
    InsertRow("2024-04-30 08:00:03", "1", "0101", "E7");
    InsertRow("2024-04-30 08:00:04", "2", "0102", "E2");
    InsertRow("2024-04-30 08:00:05", "2", "0101", "E4");
    InsertRow("2024-04-30 08:00:06", "R", "0101", "E4");
    // The rows must be in the database before this call, which reads them from there. Of the
    // seven, the detection of E4 and its R row cancel out, which leaves five. E2 of device 0102 is
    // still among them, as sorting out by device comes later.
    LoggingManager::GetInstance()->LoadUnrecoveredErrFromDatBase();
    const std::vector<StatusLogData> unrecovered = LoggingManager::GetInstance()->GetUnrecoveredDeviceErrors();
    ASSERT_EQ(unrecovered.size(), 5u);

    // The restore marks operations in this list, so it has to be set first.
    owner_.logging_list = OperationController::Create({1, 2});
    LogCapture capture;
    // One of the five rows becomes a record. E1 at address 4 is within operation 1, E5 at 5 is
    // beyond it, E3 belongs to a device that is not connected, E7 fits no variable, and E2 carries
    // the physical id of another device.
    error_.RegistUnrecoveredErrors(owner_, definition.get(), unrecovered);
    const std::string log = capture.Finish();

    const auto low = error_.GetOperationError(1);
    ASSERT_TRUE(low);
    EXPECT_EQ(low->GetErrorCount(), 1u);
    const auto alarm = low->Find("E1:4:Alarm");
    ASSERT_TRUE(alarm);
    // The record counts as already reported and keeps the time of its row instead of the current
    // one. This is what prevents a second detection row below.
    EXPECT_TRUE(alarm->IsNotified());
    EXPECT_EQ(alarm->GetDetectTime().ToDateTimeString(), "2024-04-30 08:00:00");
    EXPECT_FALSE(error_.GetOperationError(2));
    EXPECT_EQ(LogCapture::Count(log, "[D] OpeErr Regist ErrInf [E1:4:Alarm]"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[D] OpeErr Regist Err is not enable [E3:1:Sub]"), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[D] ErrInf Regist [0101]. Level[1] Cd[E1] time:2024-04-30 08:00:00"), 1u)
        << log;
    // Operation 1 keeps its mark although operation 2 got none.
    const auto& conditions = owner_.logging_list->GetConditions();
    EXPECT_TRUE(conditions[0]->error_);
    EXPECT_FALSE(conditions[1]->error_);

    // Seen again: no second detection. Gone for the waiting time: one
    // recovery.
    const auto alarm_variable = definition->GetVariables()->GetVariableByErrCode("E1");
    const VariableList detected = {alarm_variable};
    const VariableList none;
    // The error is present at second 0 and still at 120, twice the waiting time. A record not
    // marked as notified would have written 1:E1 by then. StatusRows leaves out the rows of the
    // day before, so the empty text means that nothing was added.
    error_.UpdateOperationErrors(owner_, 1, &detected, &none);
    AtSecond(120);
    error_.UpdateOperationErrors(owner_, 1, &detected, &none);
    EXPECT_EQ(StatusRows(), "");
    // The absence starts at second 130, and 60 seconds later, at 190, the recovery is written and
    // the record removed.
    AtSecond(130);
    error_.RecoverOperationErrors(owner_, 1);
    AtSecond(190);
    error_.RecoverOperationErrors(owner_, 1);
    EXPECT_EQ(StatusRows(), "R:E1");
    EXPECT_FALSE(error_.HasOperationErrors());
}

TEST_F(OperationErrorTest, TheSecondOperationsUpperBoundIsItsOwn) {
    const auto definition = testing_support::ParseDefinition(kDefinition);
    ASSERT_TRUE(definition);
    // The row is filled in by hand, without the database: the restore works from the rows it is
    // given.
    StatusLogData row;
    row.time = "2024-04-30 08:00:00";
    row.errorLevel = "2";
    row.physicalId = "0101";
    row.errorCode = "E2";
    owner_.logging_list = OperationController::Create({1, 2});
    // Address 18 is outside operation 1 (0 to 4) and just inside operation 2 (16 to 18), so the
    // record must be filed under 2.
    error_.RegistUnrecoveredErrors(owner_, definition.get(), {row});
    EXPECT_FALSE(error_.GetOperationError(1));
    ASSERT_TRUE(error_.GetOperationError(2));
    EXPECT_TRUE(error_.GetOperationError(2)->Find("E2:18:Fan"));
    EXPECT_TRUE(owner_.logging_list->HasErrorFlag());

    // A time text that is no time restores nothing and leaves no record.
    RS485DeviceError other;
    row.time = "yesterday";
    other.RegistUnrecoveredErrors(owner_, definition.get(), {row});
    EXPECT_FALSE(other.HasOperationErrors());
    // No definition, or no rows: nothing.
    row.time = "2024-04-30 08:00:00";
    other.RegistUnrecoveredErrors(owner_, nullptr, {row});
    other.RegistUnrecoveredErrors(owner_, definition.get(), {});
    EXPECT_FALSE(other.HasOperationErrors());
}

}  // namespace
}  // namespace orvf
