// The measurement queries against a temporary root: latest values with the
// settings' device names (empty text and time while never measured), the
// contact-input rows as stored, and the checks of a summary resend request
// in their order, each answered under the request's id.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "SettingsCommandsTestSupport.h"
#include "../control/SelfConsumptionTestSupport.h"
#include "control/SelfConsumptionControl.h"
#include "database/ContactInputStatusDatabase.h"
#include "foundation/Clock.h"
#include "foundation/Constants.h"
#include "foundation/TimeStamp.h"
#include "message/MeasurementDevice.h"
#include "message/MeasurementValue.h"
#include "support/TestCloudServer.h"
#include "support/WaitFor.h"
#include "upload/MeasurementValueManager.h"
#include "upload/SummaryDataResendingManager.h"

namespace orvf {
namespace {

using namespace command_test;

// One `p` record of a reply: its text and attributes in a fixed order.
std::vector<std::string> Records(const std::string& reply) {
    std::vector<std::string> out;
    const std::unique_ptr<XmlNode> root = XmlNode::ParseString(reply);
    const XmlNode* data = root ? root->Find("responseData") : nullptr;
    if (data == nullptr) return out;
    for (const auto& child : *data->children_) {
        std::string line = child->GetAttribute("x") + "|" + child->value_;
        for (const char* name : {"device", "name", "branch", "t", "unit", "MeasurementId", "no", "date"}) {
            if (child->attributes_->count(name) != 0) line += "|" + child->GetAttribute(name);
        }
        out.push_back(line);
    }
    return out;
}

class MeasurementQueryCommandsTest : public SettingsCommandFixture {
protected:
    void SetUp() override {
        SettingsCommandFixture::SetUp();
        Install(Plant());
    }
    void TearDown() override {
        // A resend started by a test ends before the root goes.
        EXPECT_TRUE(WaitFor([] { return !SummaryDataResendingManager::GetInstance()->IsResending(); },
                            std::chrono::seconds(30)));
        SettingsCommandFixture::TearDown();
    }
};

TEST_F(MeasurementQueryCommandsTest, LatestValuesCarryDeviceAndValueAttributes) {
    auto device = std::make_shared<MeasurementDevice>("0101");
    auto power = std::make_shared<MeasurementValue>("0101", "01", "111202", "kW");
    auto voltage = std::make_shared<MeasurementValue>("0101", "00", "101100", "V");
    auto other = std::make_shared<MeasurementValue>("0101", "02", "999999", "A");
    device->AddMeasurementValue(voltage);
    device->AddMeasurementValue(power);
    device->AddMeasurementValue(other);
    MeasurementValueManager::GetInstance()->AddMeasurementDevice(device);
    power->SetValue(TimeStamp::ParseCompact("20240501031500"), 12.3456);

    EXPECT_EQ("SUCCESS", Execute(kCommandGetLatestMeasurementData).status);
    const std::vector<std::string> built_in = Records(RunCommand(kCommandGetLatestMeasurementData));
    EXPECT_EQ((std::vector<std::string>{"0||D1|入力電圧|01||V|101100",
                                        "1|12.346|D1|出力電力|01|20240501031500|kW|111202"}),
              built_in);
    // Every value, named by its id without a name file, numbered in the
    // catalogue's order.
    std::vector<std::string> all = Records(RunCommand(kCommandGetLatestMeasurementAllData));
    ASSERT_EQ(3u, all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(std::to_string(i) + "|", all[i].substr(0, 2));
        all[i] = all[i].substr(2);
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ((std::vector<std::string>{"12.346|D1|111202|01|20240501031500|kW|111202", "|D1|101100|01||V|101100",
                                        "|D1|999999|02||A|999999"}),
              all);

    // Without values the reply still holds its (empty) data element.
    MeasurementValueManager::GetInstance()->ClearMeasurementDevices();
    const std::string empty = RunCommand(kCommandGetLatestMeasurementAllData);
    EXPECT_NE(std::string::npos, empty.find("responseData"));
    EXPECT_TRUE(Records(empty).empty());
}

// The analog purchase meter's power follows the device records only under
// analog self-consumption control once a power has been read.
TEST_F(MeasurementQueryCommandsTest, AnalogPowerRecordFollowsDeviceRecords) {
    // One value on each of the plant's two PCS.
    for (const char* id : {"0101", "0102"}) {
        auto device = std::make_shared<MeasurementDevice>(id);
        device->AddMeasurementValue(std::make_shared<MeasurementValue>(id, "01", "111202", "kW"));
        MeasurementValueManager::GetInstance()->AddMeasurementDevice(device);
    }
    SelfConsumptionControl* control = SelfConsumptionControl::GetInstance();
    // Digital mode, then analog mode before its first reading.
    for (int mode : {1, 2}) {
        sc_test::LoadPlant(sc_test::Plant(sc_test::SelfConsumptionElement(
            mode, mode == 1 ? sc_test::DigitalTags() : sc_test::AnalogTags())));
        EXPECT_EQ(2u, Records(RunCommand(kCommandGetLatestMeasurementAllData)).size()) << mode;
    }
    ASSERT_TRUE(control->IsAnalogMode());
    control->SetAnalogPowerValue(1500.0);
    const std::vector<std::string> records = Records(RunCommand(kCommandGetLatestMeasurementAllData));
    ASSERT_EQ(3u, records.size());
    EXPECT_EQ("0||PCS-1|", records[0].substr(0, 9));
    const std::string head = "2|1.500|アナログメーター|電力||" + TimeStamp(Clock::Now()).ToString().substr(0, 8);
    EXPECT_EQ(head, records[2].substr(0, head.size()));
    EXPECT_EQ("|kW|", records[2].substr(records[2].size() - 4));
    // The built-in list never holds it.
    EXPECT_EQ(2u, Records(RunCommand(kCommandGetLatestMeasurementData)).size());
}

TEST_F(MeasurementQueryCommandsTest, ContactInputRowsAsStored) {
    ContactInputStatusDatabase* database = ContactInputStatusDatabase::GetInstance();
    ASSERT_TRUE(database->InsertInitData());
    ASSERT_TRUE(database->UpdateInfo(2, TimeStamp::ParseDateTime("2024-05-01 03:15:00"), true));
    const std::vector<std::string> rows = Records(RunCommand(kCommandGetLatestContactInputState));
    ASSERT_EQ(9u, rows.size());
    EXPECT_EQ("1||1|", rows[0]);
    EXPECT_EQ("2|1|2|2024-05-01 03:15:00", rows[1]);
    EXPECT_EQ("9||9|", rows[8]);
    database->ClearAllData();
    for (const std::string& row : Records(RunCommand(kCommandGetLatestContactInputState))) {
        EXPECT_EQ(row.substr(0, row.find('|')) + "||" + row.substr(0, row.find('|')) + "|", row);
    }
}

TEST_F(MeasurementQueryCommandsTest, ResendChecksInOrder) {
    auto data = [](const std::string& start, const std::string& end) {
        return Data("<p x=\"1\">" + start + "</p><p x=\"2\">" + end + "</p><p x=\"3\"></p>");
    };
    struct Case {
        std::string start, end, code, message;
    };
    const std::vector<Case> cases = {
        {"20240501000000", "", kStatusCode400, "Parameter error. [20240501000000] []"},
        {"20241301000000", "20240501000000", kStatusCode400, "Date format error. [20241301000000] [20240501000000]"},
        {"20240502000000", "20240501235959", kStatusCode702, "Data not exist. [20240502000000] [20240501235959]"},
    };
    for (const Case& c : cases) {
        const Response response = Execute(kCommandGetMeasurementData, data(c.start, c.end));
        EXPECT_EQ("7", response.id) << c.message;
        EXPECT_EQ("FAILURE", response.status) << c.message;
        EXPECT_EQ(c.code, response.code) << c.message;
        EXPECT_EQ(c.message, response.message);
    }
    // Same day, start after end: a resend starts and finds nothing.
    EXPECT_EQ("SUCCESS", Execute(kCommandGetMeasurementData, data("20240501100000", "20240501090000")).status);

    // Incomplete settings refuse even a period that holds data.
    Install(Plant(false));
    const Response refused = Execute(kCommandGetMeasurementData, data("20240501000000", "20240501235959"));
    EXPECT_EQ(kStatusCode401, refused.code);
    EXPECT_EQ("Not a cloud connection state. [20240501000000] [20240501235959]", refused.message);
}

}  // namespace
}  // namespace orvf
