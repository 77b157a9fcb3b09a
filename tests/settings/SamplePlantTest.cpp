/*
 * Checks that the sample settings files load into the daemon's settings managers as written. The
 * fixture copies both samples into a fresh TestRoot, resets the singletons and registers hooks
 * that count kill requests; the test bodies then fetch the managers and look at the result. One
 * test compares the logger settings entry by entry with the parsed sample, the other loads the
 * plant under a scripted board identity and walks the model from channels down to devices. The
 * expected values are literals, so a change to a sample needs the matching change here.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <Poco/File.h>

#include "foundation/FileUtil.h"
#include "foundation/StringUtil.h"
#include "foundation/XmlNode.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/PlantSettingsTestSupport.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/TestSystemSettingHooks.h"
#include "settings/VaildTimeManager.h"
#include "settings/XmlDataAlert.h"
#include "settings/XmlDataChannelList.h"
#include "settings/XmlDataContactList.h"
#include "settings/XmlDataDeviceInfo.h"
#include "settings/XmlDataGeneral.h"
#include "settings/XmlDataGeneralSystem.h"
#include "settings/XmlDeviceInfo.h"

namespace orvf {
namespace {

using plant_test::Identity;
using plant_test::LogCapture;
using plant_test::ScriptedIdentity;

// Reads from the source tree, not from the test root, so the text stays the untouched original
// that later comparisons rely on.
std::string Sample(const std::string& name) {
    return StringUtil::ReadFile(std::string(ORVF_SOURCE_DIR) + "/samples/" + name);
}

// The two sample files installed in a fresh root, as on a new logger.
class SamplePlantTest : public ::testing::Test {
protected:
    void SetUp() override {
        system_setting_ = Sample("SystemSetting.xml");
        logger_setting_ = Sample("LoggerSetting.xml");
        // A failed ASSERT in SetUp() keeps GoogleTest from running the test body, so an empty
        // sample is reported here and not as a long list of wrong values.
        ASSERT_FALSE(system_setting_.empty());
        ASSERT_FALSE(logger_setting_.empty());
        root_.WriteFile(FileUtil::GetLoggerSettingXmlPath(), logger_setting_);
        root_.WriteFile(FileUtil::GetSystemSettingXmlPath(), system_setting_);
        // Comes after both files are written, so that managers created from here on find the
        // samples already in place.
        TestRoot::ResetSingletons();
        SystemSettingHooks::Register(std::make_shared<TestSystemSettingHooks>([this] { ++kills_; }));
    }

    TestRoot root_;
    std::string system_setting_;
    std::string logger_setting_;
    // Atomic, so that the hook may count from a thread other than the one running the test.
    std::atomic<int> kills_{0};
};

TEST_F(SamplePlantTest, DaemonSettingsLoadAsWrittenAndResolveUnderTheRoot) {
    LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
    EXPECT_EQ(settings->GetLogLevel(), 1);
    EXPECT_EQ(settings->GetSdcardPath(), "/media/sdcard");
    EXPECT_EQ(settings->GetOrvalenWatchdogFilePath(), "/mnt/system/check/orvl");
    EXPECT_EQ(settings->GetPackageListFilePath(), "/var/tmp/package_list");

    // Every entry of the file is taken unchanged: no value was refused.
    auto file = XmlNode::ParseString(logger_setting_);
    ASSERT_TRUE(file);
    const std::map<std::string, std::string> values = settings->GetAllValues();
    // The check runs from the file to the manager only: an entry the manager holds in addition to
    // the file's does not fail it.
    for (const auto& child : *file->children_) {
        SCOPED_TRACE(child->name_);
        const auto found = values.find(child->name_);
        // Must be an ASSERT, because the next line dereferences the iterator.
        ASSERT_NE(found, values.end());
        EXPECT_EQ(found->second, child->value_);
    }
    // An existing file is read, not rewritten.
    EXPECT_EQ(root_.ReadFile(FileUtil::GetLoggerSettingXmlPath()), logger_setting_);
    // GetSdcardPath() above gives the path as written in the file, while FileUtil puts the test
    // root in front of it, so nothing is resolved against the machine's real /media/sdcard.
    EXPECT_EQ(FileUtil::GetInstance()->GetDataRootPath(), root_.Path() + "/media/sdcard/marulahome");
}

TEST_F(SamplePlantTest, PlantLoadsIntoTheExpectedModel) {
    // Has to exist before Load(), which asks the board tool and dpkg for the identity it writes
    // into the file.
    ScriptedIdentity identity(root_);
    Identity board;
    board.serial = "SAMPLE-0001";
    // The other three versions stay empty, and the scripted dpkg leaves out packages without a
    // version, so its listing holds just tz-orvlogger 1.0.0 and libc6.
    board.logger_version = "1.0.0";
    identity.Set(board);
    LogCapture log;

    SystemSettingXmlManager* manager = SystemSettingXmlManager::GetInstance();
    ASSERT_TRUE(manager->Load());
    EXPECT_EQ(kills_, 0);
    // The first count closes the log and keeps its lines, so every count in this test, the last
    // one included, sees what was logged up to here and nothing later.
    EXPECT_EQ(log.CountContaining("value is out of range."), 0u);
    EXPECT_EQ(log.CountContaining("error_level is empty"), 0u);

    // Every setting is complete: devices are configured and the summaries
    // go to the cloud (the test cloud of tools/run_sample.sh).
    EXPECT_EQ(manager->GetSettingCompletionState(), SystemSettingXmlManager::kStateComplete);
    EXPECT_EQ(manager->GetSummaryPeriod(), 1);
    EXPECT_EQ(manager->GetSummaryPeriodMinutes(), 1);
    EXPECT_EQ(manager->GetTimezone(), "Asia/Tokyo");
    ASSERT_TRUE(manager->GetGeneral());
    EXPECT_TRUE(manager->GetGeneral()->IsCloudCooperationEnabled());
    EXPECT_EQ(manager->GetGeneral()->GetServerUrl(), "http://127.0.0.1:18480/orvl");
    EXPECT_EQ(manager->GetGeneral()->GetSystem()->GetCommunicationErrorRetry(), 3);

    // Channel 1 (RS-485) with the PCS at address 1, the meter at 2 and the
    // sensor at 3; channel 2 (LAN, Modbus TCP) with the second PCS; the
    // ECHONET Lite channel 4, empty until devices are discovered.
    const auto channel_list = manager->GetChannelList();
    ASSERT_TRUE(channel_list);
    // The size is asserted because the lines below index the channels directly; the position in
    // the list is not the channel number, as index 2 holds channel 4.
    ASSERT_EQ(channel_list->GetChannels().size(), 3u);
    EXPECT_EQ(channel_list->GetChannels()[2]->GetNo(), 4);
    EXPECT_TRUE(channel_list->GetChannels()[2]->GetAddressList().empty());
    const auto& channel = channel_list->GetChannels()[0];
    EXPECT_EQ(channel->GetNo(), 1);
    EXPECT_EQ(channel->GetBaudRate(), 3);
    EXPECT_EQ(channel->GetReceptionInterval(), 60);
    ASSERT_EQ(channel->GetAddressList().size(), 3u);
    const auto& pcs = channel->GetAddressList()[0];
    const auto& meter = channel->GetAddressList()[1];
    const auto& sensor = channel->GetAddressList()[2];
    EXPECT_EQ(pcs->GetNo(), 1);
    EXPECT_EQ(pcs->GetDeviceName(), "PCS-1");
    EXPECT_EQ(pcs->GetType(), "PCS");
    EXPECT_EQ(pcs->GetDeviceSettingFile(), "KestrelWorks_KW-PCS10");
    EXPECT_EQ(pcs->GetComEnabled(), 1);
    // The settings file's own codes: 8 data bits, one stop bit, no parity.
    EXPECT_EQ(pcs->GetModbusAddress(), 1);
    EXPECT_EQ(pcs->GetDatabit(), 3);
    EXPECT_EQ(pcs->GetStopbit(), 0);
    EXPECT_EQ(pcs->GetParity(), 255);
    EXPECT_EQ(meter->GetNo(), 2);
    EXPECT_EQ(meter->GetDeviceName(), "MET-1");
    EXPECT_EQ(meter->GetType(), "ElectricityMeter");
    EXPECT_EQ(meter->GetComEnabled(), 1);
    EXPECT_EQ(meter->GetModbusAddress(), 2);
    EXPECT_EQ(sensor->GetNo(), 3);
    EXPECT_EQ(sensor->GetDeviceName(), "SNS-1");
    EXPECT_EQ(sensor->GetModbusAddress(), 3);
    const auto& lan = channel_list->GetChannels()[1];
    EXPECT_EQ(lan->GetNo(), 2);
    EXPECT_EQ(lan->GetBaudRate(), 255);
    EXPECT_EQ(lan->GetIpAddressSubnetAddress(), "192.168.10.");
    ASSERT_EQ(lan->GetAddressList().size(), 1u);
    EXPECT_EQ(lan->GetAddressList()[0]->GetDeviceName(), "PCS-2");
    EXPECT_EQ(lan->GetAddressList()[0]->GetIpAddressHostAddress(), 51);
    EXPECT_EQ(lan->GetAddressList()[0]->GetUnitId(), 1);
    // The model stores the name without its ending, as in KestrelWorks_KW-PCS10 above, and this
    // getter returns it with .xml added. Being a set, it would name a definition shared by two
    // devices once.
    EXPECT_EQ(channel_list->GetDeviceSettingFileNames(),
              (std::set<std::string>{"HarborMetering_HM-300.xml", "KestrelWorks_KW-PCS10.xml",
                                     "KestrelWorks_KW-PCS50T.xml", "LumenSensing_LS-30M.xml"}));
    // Each names a definition the sample folder ships, so a root made from
    // samples/ has every device's definition.
    for (const std::string& name : channel_list->GetDeviceSettingFileNames()) {
        EXPECT_TRUE(Poco::File(std::string(ORVF_SOURCE_DIR) + "/samples/DeviceXML/" + name).exists()) << name;
    }

    // The key is the channel number followed by the address number, two digits each: 0102 is
    // address 2 on channel 1, the meter.
    const auto pcs_info = manager->GetXmlDeviceInfoByKey("0101");
    ASSERT_TRUE(pcs_info);
    EXPECT_EQ(pcs_info->GetDeviceName(), "PCS-1");
    const auto meter_info = manager->GetXmlDeviceInfoByKey("0102");
    ASSERT_TRUE(meter_info);
    EXPECT_EQ(meter_info->GetDeviceType(), "ElectricityMeter");

    // Line parameters of the devices: time-outs, no delimiter (Modbus).
    const auto pcs_line = manager->GetXmlDataDeviceInfo("0101");
    ASSERT_TRUE(pcs_line);
    EXPECT_EQ(pcs_line->GetTimeout(), 1000);
    EXPECT_EQ(pcs_line->GetDelimiterType(), 0);
    EXPECT_EQ(pcs_line->GetDelimiterBytes(), 0);
    const auto meter_line = manager->GetXmlDataDeviceInfo("0102");
    ASSERT_TRUE(meter_line);
    EXPECT_EQ(meter_line->GetTimeout(), 2000);
    EXPECT_EQ(meter_line->GetDelimiterType(), 0);
    EXPECT_EQ(meter_line->GetDelimiterBytes(), 0);
    // The sensor on channel 1 and the PCS on channel 2, the two devices not looked up above.
    for (const char* key : {"0103", "0201"}) {
        const auto line = manager->GetXmlDataDeviceInfo(key);
        ASSERT_TRUE(line) << key;
        EXPECT_EQ(line->GetTimeout(), 1000) << key;
    }

    ASSERT_TRUE(manager->GetContactList());
    EXPECT_EQ(manager->GetContactList()->GetInputContacts().size(), 2u);
    ASSERT_TRUE(manager->GetAlert());
    EXPECT_EQ(manager->GetAlert()->GetAlertLevelList().size(), 2u);

    // The board's identity went into the file; the sample is the backup.
    EXPECT_EQ(manager->GetLoggerSerial(), "SAMPLE-0001");
    // Load() rewrites the settings file to add the identity, and the file it replaces becomes the
    // backup, so the backup must match the installed sample byte for byte.
    EXPECT_EQ(root_.ReadFile(FileUtil::GetSystemSettingBackupXmlPath()), system_setting_);
    EXPECT_EQ(log.Count("I", "SystemSettingXmlMgr", "Ud SystemSetting.xml Att."), 1u);
}

}  // namespace
}  // namespace orvf
