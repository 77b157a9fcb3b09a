// The result records of the one-shot channel states: one delivery, the
// first; a record that ends without one hands its waiter the failure value.
// And the reply words of a scan.

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "rs485/RS485ChannelConnectionResult.h"
#include "rs485/RS485ChannelScanResult.h"
#include "rs485/RS485ChannelSerialResult.h"
#include "rs485/RebootOControlResult.h"

namespace orvf {
namespace {

TEST(RS485ChannelResultTest, TheFirstDeliveryCountsAndStaysForALateWaiter) {
    RebootOControlResult result;
    EXPECT_TRUE(result.SetValue(true));
    EXPECT_FALSE(result.SetValue(false));
    result.Abandon();
    auto future = result.GetFuture();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_TRUE(future.get());
}

TEST(RS485ChannelResultTest, ARecordThatEndsUnsetDeliversItsFailureValue) {
    std::future<bool> reboot;
    std::future<std::shared_ptr<RS485DeviceSerialResult>> serial;
    std::future<std::shared_ptr<RS485DeviceScanInfo>> scan;
    std::future<std::shared_ptr<std::vector<std::shared_ptr<RS485DeviceConnectionResult>>>> connection;
    {
        RebootOControlResult reboot_result;
        RS485ChannelSerialResult serial_result;
        RS485ChannelScanResult scan_result;
        RS485ChannelConnectionResult connection_result;
        reboot = reboot_result.GetFuture();
        serial = serial_result.GetFuture();
        scan = scan_result.GetFuture();
        connection = connection_result.GetFuture();
    }
    EXPECT_FALSE(reboot.get());
    EXPECT_FALSE(serial.get());
    const auto info = scan.get();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->GetResultCode(), 1);
    const auto list = connection.get();
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->empty());
}

TEST(RS485ChannelResultTest, TheScanReplyWordsFollowTheCodeAndTheTexts) {
    struct Case {
        const char* name;
        int code;
        std::vector<std::string> before;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"no answer", 4, {"x"}, {"x", "FAILURE", "4"}},
        // Code 0 without a model named: the list holds the failure alone.
        {"nothing named", 0, {"x"}, {"FAILURE", "5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RS485DeviceScanInfo info(nullptr, c.code);
        std::vector<std::string> list = c.before;
        info.GetResultList(list);
        EXPECT_EQ(list, c.after);
    }
}

}  // namespace
}  // namespace orvf
