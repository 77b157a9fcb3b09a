/*
 * Checks the cyclic walk over a list of operation ids with its wrap count, error flags and retry
 * count, and the making of such walks from a device definition in XML. The first two tests
 * construct their objects directly. The last one joins small XML pieces into a definition, parses
 * it, and asks it for controllers and for operations by mode. Within a test the order of calls
 * matters, because position, wrap count and flags carry over from one step to the next.
 */
#include "message/OperationController.h"

#include <vector>

#include <gtest/gtest.h>

#include "devicedef/DefinitionDevice.h"
#include "devicedef/OperationInfo.h"
#include "rs485/CurrentOperation.h"

namespace orvf {
namespace {

using testing_support::ParseDefinition;

TEST(OperationControllerTest, WalksItsListCyclically) {
    OperationController controller({5, 7, 9});
    std::vector<std::int32_t> ids;
    for (int i = 0; i < 6; ++i) {
        ids.push_back(controller.GetNextOperationId());
        // The count is already 1 after the third call, so a wrap is counted when the last id is
        // handed out and not when the first one comes round again.
        if (i == 2) {
            EXPECT_EQ(1, controller.GetWrapCount());
        }
    }
    EXPECT_EQ((std::vector<std::int32_t>{5, 7, 9, 5, 7, 9}), ids);
    EXPECT_EQ(2, controller.GetWrapCount());
    // This seventh call hands out 5 and moves the position to 1. StartOver gives 5 again and
    // leaves the position at 1, so it rewinds and takes a step in one call, without counting a
    // wrap.
    controller.GetNextOperationId();
    EXPECT_EQ(5, controller.StartOver());
    EXPECT_EQ(1, controller.GetPosition());
    EXPECT_EQ(2, controller.GetWrapCount());
    controller.ClearWrapCount();
    EXPECT_EQ(0, controller.GetWrapCount());

    OperationController single({4});
    EXPECT_EQ(4, single.GetNextOperationId());
    EXPECT_EQ(4, single.GetNextOperationId());
    EXPECT_EQ(2, single.GetWrapCount());
    EXPECT_FALSE(OperationController::Create({})) << "an empty list cannot be walked";
}

TEST(OperationControllerTest, ErrorFlagsAndRetries) {
    OperationController controller({5, 7, 9});
    // Marking by id 7 flags the entry of 5 in front of it as well, and leaves 9 behind it alone.
    controller.SetErrorFlag(true, 7);
    const auto& conditions = controller.GetConditions();
    EXPECT_TRUE(conditions[0]->error_);
    EXPECT_TRUE(conditions[1]->error_);
    EXPECT_FALSE(conditions[2]->error_);
    EXPECT_TRUE(controller.HasErrorFlag());
    // One step brings the position to 1, so the call that takes no id clears the entry of 7. The
    // entry of 5 is still flagged until ClearErrorFlags.
    controller.GetNextOperationId();
    controller.SetErrorFlagAtPosition(false);
    EXPECT_FALSE(conditions[1]->error_);
    controller.ClearErrorFlags();
    EXPECT_FALSE(controller.HasErrorFlag());

    // A new controller has a retry limit that a single increment reaches.
    EXPECT_TRUE(controller.HasRetryLimit());
    EXPECT_FALSE(controller.IsRetryCountOver());
    controller.IncrementRetryCount();
    EXPECT_TRUE(controller.IsRetryCountOver());
    controller.ClearRetryCount();
    EXPECT_FALSE(controller.IsRetryCountOver());

    CurrentOperation current;
    EXPECT_EQ(-1, current.GetOperationId());
    EXPECT_TRUE(current.IsFromList());
    current.Set(3, true);
    EXPECT_EQ(3, current.GetOperationId());
    EXPECT_TRUE(current.IsByAction());
    EXPECT_FALSE(current.IsFromList());
}

std::string Definition(const std::string& operations) {
    return "<lggrdev:Devices xmlns:lggrdev=\"urn:orvf:device-definition:1\"><lggrdev:Device><lggrdev:DeviceInfo>"
           "<lggrdev:RS485Mode>ModbusRTU</lggrdev:RS485Mode></lggrdev:DeviceInfo><lggrdev:Operations>" +
           operations + "</lggrdev:Operations></lggrdev:Device></lggrdev:Devices>";
}

// The id is passed as text so that a test can write it with a leading zero, as in "07".
std::string Op(const std::string& id, const std::string& mode) {
    return "<lggrdev:OperationInfo Mode=\"" + mode + "\" OperationId=\"" + id +
           "\"><lggrdev:Query QueryId=\"1\"/><lggrdev:Response/></lggrdev:OperationInfo>";
}

std::string Sequence(const std::string& id, const std::string& mode, const std::vector<int>& ops) {
    std::string text = "<lggrdev:OperationSequence Mode=\"" + mode + "\" SequenceId=\"" + id + "\">";
    for (const int op : ops) text += "<lggrdev:OperationId>" + std::to_string(op) + "</lggrdev:OperationId>";
    return text + "</lggrdev:OperationSequence>";
}

TEST(OperationControllerTest, TheDeviceModelBuildsItsControllersAndFindsModes) {
    // Sequence 1 names operations 5 and 4, which have no OperationInfo here, and they are walked
    // all the same.
    const auto definition = ParseDefinition(Definition(
        Sequence("1", "Logging", {5, 3, 4}) + Sequence("2", "Initialize", {3}) + Sequence("3", "Initialize", {4}) +
        Sequence("4", "O-control", {6, 6}) + Op("07", "limiton") + Op("8", "limit  on") + Op("3", "Limit On") +
        Op("1", "read")));
    ASSERT_TRUE(definition);
    auto logging = definition->CreateLoggingOperationController();
    ASSERT_TRUE(logging);
    EXPECT_EQ(5, logging->GetNextOperationId());
    EXPECT_EQ(3, logging->GetNextOperationId());
    EXPECT_EQ(4, logging->GetNextOperationId());
    auto initialize = definition->CreateInitializeOperationController();
    ASSERT_TRUE(initialize);
    EXPECT_EQ(3, initialize->GetNextOperationId()) << "the lowest SequenceId of a shared mode";
    EXPECT_TRUE(definition->CreateOControlOperationController());
    EXPECT_FALSE(definition->CreateIGOControlOperationController());
    // Operation 1 stands last in the document but has the lowest id.
    EXPECT_EQ(1, definition->GetFirstOperationId());

    ASSERT_TRUE(definition->GetOperationInfo(7));
    // Spaces don't count in a mode but case does. "limit on" fits both 7 and 8, and the earlier
    // one is returned; "Limit On" fits 3.
    EXPECT_EQ(7, definition->GetOperationInfoByMode("limit on")->GetOperationId());
    EXPECT_EQ(3, definition->GetOperationInfoByMode("Limit On")->GetOperationId());
    EXPECT_EQ(3, definition->GetOperationInfoByMode(" LimitOn ")->GetOperationId());
    EXPECT_FALSE(definition->GetOperationInfoByMode("limit off"));

    // With no sequence at all, logging still gets a controller that repeats operation 1 of mode
    // "read". A lone operation 2 of mode "other" gives none, so callers must expect null.
    const auto alone = ParseDefinition(Definition(Op("1", "read") + Op("2", "other")));
    auto only = alone->CreateLoggingOperationController();
    ASSERT_TRUE(only);
    EXPECT_EQ(1, only->GetNextOperationId());
    EXPECT_EQ(1, only->GetNextOperationId());
    EXPECT_FALSE(ParseDefinition(Definition(Op("2", "other")))->CreateLoggingOperationController());
}

}  // namespace
}  // namespace orvf
