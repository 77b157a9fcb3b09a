/*
 * Checks how measurement values keep their texts and how the singleton manager hands out the
 * values of registered devices under display names. The tests register devices of in-memory
 * values, query them by device name and device type, and compare the key and name of what comes
 * back. Values are shared between manager and caller, so a query can rename a value that an
 * earlier query returned. Queries append to the caller's list, which is why the tests clear it in
 * between. Setting files are written before the first use of the manager, because its creation
 * reads them.
 */
#include "upload/MeasurementValueManager.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/FileUtil.h"
#include "foundation/TimeStamp.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"
#include "message/MeasurementDevice.h"
#include "message/MeasurementValue.h"
#include "upload/ZelSettingXmlManager.h"

namespace orvf {
namespace {

class MeasurementValueManagerTest : public ::testing::Test {
protected:
    // A device with the given (branch, id) values, registered.
    static std::shared_ptr<MeasurementDevice> Register(const std::string& name,
                                                       const std::vector<std::pair<std::string, std::string>>& keys) {
        auto device = std::make_shared<MeasurementDevice>(name);
        for (const auto& key : keys) {
            device->AddMeasurementValue(std::make_shared<MeasurementValue>(name, key.first, key.second, "kW"));
        }
        MeasurementValueManager::GetInstance()->AddMeasurementDevice(device);
        return device;
    }

    // Gives one "key:name" string per value in list order, so a single comparison checks
    // selection, order and naming together.
    static std::vector<std::string> Describe(const MeasurementValueList& values) {
        std::vector<std::string> out;
        for (const auto& value : values) out.push_back(value->GetKey() + ":" + value->GetDisplayName());
        return out;
    }

    TestRoot root_;
};

// A value keeps its four texts in one: each comes back as given, whatever
// the lengths of the others.
TEST_F(MeasurementValueManagerTest, ValueTextsComeBackAsGiven) {
    const std::string long_text(40, 'x');
    // Empty texts beside filled ones, and texts of 40 and 41 characters, would show a wrong
    // boundary between neighbours. An empty branch stays empty: the third row has the key "23".
    const std::vector<std::vector<std::string>> cases = {
        {"0101", "02", "111202", "kW"}, {"", "", "", ""},          {"1", "", "23", ""},
        {"", "7", "", "kWh"},          {long_text, "01", long_text, long_text + "h"},
    };
    for (const auto& c : cases) {
        const MeasurementValue value(c[0], c[1], c[2], c[3]);
        EXPECT_EQ(value.GetPhysicalId(), c[0]);
        EXPECT_EQ(value.GetBranchNo(), c[1]);
        EXPECT_EQ(value.GetMeasurementId(), c[2]);
        EXPECT_EQ(value.GetUnit(), c[3]);
        EXPECT_EQ(value.GetKey(), c[1] + c[2]);
    }
}

TEST_F(MeasurementValueManagerTest, ValueStoresBranchZeroAsOneAndItsSummary) {
    MeasurementValue value("0103", "00", "111202", "kW");
    EXPECT_EQ("01", value.GetBranchNo());
    EXPECT_EQ("01111202", value.GetKey());
    EXPECT_EQ(0, value.GetDeviceId());
    EXPECT_EQ(nullptr, value.GetTime());
    std::shared_ptr<TimeStamp> time(TimeStamp::Now());
    value.SetValue(time, 12.5);
    ASSERT_NE(nullptr, value.GetTime());
    EXPECT_EQ(*time, *value.GetTime());
    EXPECT_DOUBLE_EQ(12.5, value.GetValue());
    // Set first so that the next call has something to clear: new summary data makes the value
    // count as not yet written to CSV.
    value.SetCsvOutputDone(true);
    value.SetSummaryInfo(7, 3, 12500);
    EXPECT_FALSE(value.IsCsvOutputDone());
    EXPECT_EQ(7, value.GetDeviceId());
    EXPECT_EQ(3, value.GetSummaryScale());
    // The summary value comes back as it was given; the scale of 3 is kept beside it and not
    // applied.
    EXPECT_DOUBLE_EQ(12500, value.GetSummaryValue());

    MeasurementDevice device("0103");
    // A null value is ignored, so the lookup below finds an empty device and returns null.
    device.AddMeasurementValue(nullptr);
    EXPECT_EQ(nullptr, device.GetMeasurementValue("00", "111202"));
}

TEST_F(MeasurementValueManagerTest, BuiltInNamesFollowTheDeviceType) {
    // Branch 02 comes first to show that results keep the order of registration and are not sorted
    // by key. Id 999999 has no PCS name and drops out of the typed query, while branch 00 comes
    // back as 01.
    Register("0103", {{"02", "111202"}, {"01", "111202"}, {"01", "999999"}, {"00", "113202"}});
    Register("0201", {{"01", "301202"}});
    MeasurementValueList values;
    MeasurementValueManager::GetInstance()->GetMeasurementValues("0103", "PCS", values);
    EXPECT_EQ((std::vector<std::string>{"02111202:出力電力", "01111202:出力電力", "01113202:積算電力量 (PV1)"}),
              Describe(values));

    values.clear();
    MeasurementValueManager::GetInstance()->GetMeasurementValues("0201", "UniversalMeter", values);
    // Appends to the same list, so the one registered value appears twice, and its name is now the
    // one for PMP.
    MeasurementValueManager::GetInstance()->GetMeasurementValues("0201", "PMP", values);
    ASSERT_EQ(2u, values.size());
    EXPECT_EQ("入力電力", values[1]->GetDisplayName()) << "the last query names the shared value";

    values.clear();
    MeasurementValueManager::GetInstance()->GetMeasurementValues("0103", "Thermometer", values);
    MeasurementValueManager::GetInstance()->GetMeasurementValues("9999", "PCS", values);
    EXPECT_TRUE(values.empty());
    // Unlike the query above, this one keeps values without a name for the type and falls back to
    // the id, replacing the names the PCS query set earlier.
    MeasurementValueManager::GetInstance()->GetAllMeasurementValues("0103", "Thermometer", values);
    EXPECT_EQ(4u, values.size());
    for (const auto& value : values) EXPECT_EQ(value->GetMeasurementId(), value->GetDisplayName());
}

TEST_F(MeasurementValueManagerTest, NamesFromTheNameFile) {
    // Must come before Register, which creates the manager. Rows with a bad id or the wrong number
    // of fields are passed over, and the valid Meter row after them still loads.
    root_.WriteFile(FileUtil::GetMeasurementIdNameSettingPath(),
                    "PCS,111202,Output power\n"
                    "PCS,111202,Second name\n"
                    "PCS,101100,Input,voltage\n"
                    "PCS,10110,Short id\n"
                    "PCS,1011000,Long id\n"
                    "PCS,089999,Not octal\n"
                    "PCS,-10000,Negative\n"
                    "PCS,099999\n"
                    "Meter,601202,Purchase power\r\n");
    Register("0103", {{"01", "111202"}, {"01", "101100"}, {"01", "089999"}});
    Register("0105", {{"01", "601202"}});
    MeasurementValueList values;
    MeasurementValueManager::GetInstance()->GetAllMeasurementValues("0103", "PCS", values);
    std::map<std::string, std::string> names;
    // An id that was not returned would read as an empty string below, so the checks also prove
    // that unnamed values are in the list.
    for (const auto& value : values) names[value->GetMeasurementId()] = value->GetDisplayName();
    EXPECT_EQ("Output power", names["111202"]) << "the first line of an id wins";
    EXPECT_EQ("101100", names["101100"]) << "four fields";
    EXPECT_EQ("089999", names["089999"]);
    values.clear();
    MeasurementValueManager::GetInstance()->GetAllMeasurementValues("0105", "Meter", values);
    ASSERT_EQ(1u, values.size());
    // Lines are split at the line feed alone, so the carriage return stays part of the name.
    EXPECT_EQ("Purchase power\r", values[0]->GetDisplayName());
}

TEST_F(MeasurementValueManagerTest, MissingNameFileIsLogged) {
    LogCapture capture;
    // Called only for its effect: creating the manager tries to load both settings, so the capture
    // has to be running already.
    MeasurementValueManager::GetInstance();
    const std::string log = capture.Finish();
    EXPECT_NE(std::string::npos, log.find("[I] MVManager Colud not load MeasurementIdNameSetting.csv file."));
    EXPECT_NE(std::string::npos, log.find("[D] MVManager ZEL: item nullptr"));
}

TEST_F(MeasurementValueManagerTest, LaterDeviceOfTheSameNameReplacesTheEarlier) {
    Register("0103", {{"01", "111202"}});
    Register("0103", {{"01", "101100"}});
    MeasurementValueList values;
    MeasurementValueManager::GetInstance()->GetAllMeasurementValues("0103", "PCS", values);
    ASSERT_EQ(1u, values.size());
    // The second device replaces the first as a whole; their values are not merged, so 111202 is
    // gone.
    EXPECT_EQ("101100", values[0]->GetMeasurementId());
    MeasurementValueManager::GetInstance()->AddMeasurementDevice(nullptr);
    MeasurementValueManager::GetInstance()->ClearMeasurementDevices();
    values.clear();
    MeasurementValueManager::GetInstance()->GetAllMeasurementValues("0103", "PCS", values);
    EXPECT_TRUE(values.empty());
}

TEST_F(MeasurementValueManagerTest, CsvInterfaceItemsSelectByKey) {
    root_.WriteFile("/usr/local/etc/talzel/ZelSetting.xml",
                    "<zelSetting><loggingDirectory>/run/zel</loggingDirectory><maxNumberOfLog>20</maxNumberOfLog>"
                    "<logItem><itemNo no=\"1\"><valueId>111202</valueId><branchNo>01</branchNo></itemNo>"
                    "<itemNo no=\"2\"><valueId>114202</valueId><branchNo>01</branchNo></itemNo></logItem>"
                    "</zelSetting>");
    // The key is branch plus id. Branch 00 is stored as 01 and so matches item 2 as 01114202,
    // while 02111202 has a listed id but the wrong branch.
    Register("0103", {{"01", "111202"}, {"02", "111202"}, {"00", "114202"}, {"01", "101100"}});
    MeasurementValueList values;
    MeasurementValueManager::GetInstance()->GetZelMeasurementValues("0103", values);
    // The names are empty because this query selects values without naming them.
    EXPECT_EQ((std::vector<std::string>{"01111202:", "01114202:"}), Describe(values));
    values.clear();
    MeasurementValueManager::GetInstance()->GetZelMeasurementValues("0104", values);
    EXPECT_TRUE(values.empty());
}

}  // namespace
}  // namespace orvf
