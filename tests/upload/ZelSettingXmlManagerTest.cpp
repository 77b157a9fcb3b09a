/*
 * Puts settings files into a test root, makes the settings singleton read them afresh and checks
 * its on/off state, values, log text and fault reports. The fixture's Load does the shared work:
 * it stores the content, resets the singleton, creates it again and hands back what was logged
 * meanwhile. Each test then asks GetInstance for that instance, so Load has to come first.
 */
#include "upload/ZelSettingXmlManager.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/XmlNode.h"
#include "support/FaultRecorder.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"
#include "upload/XmlDataItemNo.h"
#include "upload/XmlDataLogItem.h"

namespace orvf {
namespace {

const char* const kPath = "/usr/local/etc/talzel/ZelSetting.xml";

// One item that passes validation: a number within 1-100 with both valueId and branchNo. Cases
// about another setting use it so that the items cannot be what turns the interface off.
const std::string kItems =
    "<logItem><itemNo no=\"1\"><valueId>111202</valueId><branchNo>01</branchNo></itemNo></logItem>";

std::string Settings(const std::string& directory, const std::string& count, const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><zelSetting><loggingDirectory>" + directory +
           "</loggingDirectory><maxNumberOfLog>" + count + "</maxNumberOfLog>" + items + "</zelSetting>";
}

class ZelSettingXmlManagerTest : public ::testing::Test {
protected:
    // Loads the file (or none) and answers Logger.log.
    std::string Load(const std::string* content) {
        if (content != nullptr) root_.WriteFile(kPath, *content);
        // Capturing starts before the reset, since the messages the tests look for are logged
        // while the new instance loads.
        LogCapture capture;
        ZelSettingXmlManager::ResetInstanceForTest();
        ZelSettingXmlManager::GetInstance();
        return capture.Finish();
    }

    TestRoot root_;
    // The logger core's system-error reports.
    FaultRecorder faults_;
};

TEST_F(ZelSettingXmlManagerTest, NoFileLeavesTheInterfaceOff) {
    const std::string log = Load(nullptr);
    const ZelSettingXmlManager* settings = ZelSettingXmlManager::GetInstance();
    EXPECT_FALSE(settings->IsEnabled());
    EXPECT_EQ(nullptr, settings->GetLogItem());
    EXPECT_EQ("/mnt/system/zel", settings->GetLoggingDirectory());
    EXPECT_EQ(1000, settings->GetMaxNumberOfLog());
    EXPECT_NE(std::string::npos, log.find("[I] ZSettingXMgr ZelSetting.xml file not exist. ZEL IF OFF"));
}

TEST_F(ZelSettingXmlManagerTest, ValidationDecidesWhetherTheInterfaceIsOn) {
    struct Case {
        const char* name;
        std::string content;
        bool enabled;
        std::string message;
        // The path after dot steps are resolved, expected even where the interface stays off.
        std::string directory;
    };
    // The memory folder check compares leading text, so /runtime/x passes because it starts with
    // /run. Dot steps are taken out before it: /run/../tmp/zel becomes /tmp/zel and fails, while
    // /dev/shm/a/./../zel becomes /dev/shm/zel and passes. Items 0 and 101 lie just outside 1-100,
    // so a logItem holding only these counts as having no items. With a wrong root element the
    // directory keeps its default.
    const std::vector<Case> cases = {
        {"complete", Settings("/mnt/system/zel", "100", kItems), true, "ZelSetting.xml Read complete. ZEL IF ON",
         "/mnt/system/zel"},
        {"not a memory folder", Settings("/tmp/zel", "100", kItems), false,
         "ZelSetting.xml loggingDirectory not tmpfs. ZEL IF OFF", "/tmp/zel"},
        {"plain text prefix", Settings("/runtime/x", "100", kItems), true, "ZEL IF ON", "/runtime/x"},
        {"dot steps leave the memory folder", Settings("/dev/shm/../../etc", "100", kItems), false, "not tmpfs",
         "/etc"},
        {"dot steps into another folder", Settings("/run/../tmp/zel", "100", kItems), false, "not tmpfs", "/tmp/zel"},
        {"dot steps that stay inside", Settings("/dev/shm/a/./../zel", "100", kItems), true, "ZEL IF ON",
         "/dev/shm/zel"},
        {"no count", Settings("/run/zel", "", kItems), false, "ZelSetting.xml maxNumberOfLog empty. ZEL IF OFF",
         "/run/zel"},
        {"no log item", Settings("/run/zel", "100", ""), false, "ZelSetting.xml logItem empty. ZEL IF OFF", "/run/zel"},
        {"every item dropped",
         Settings("/run/zel", "100",
                  "<logItem><itemNo no=\"0\"><valueId>1</valueId><branchNo>01</branchNo></itemNo>"
                  "<itemNo no=\"101\"><valueId>1</valueId><branchNo>01</branchNo></itemNo></logItem>"),
         false, "ZelSetting.xml itemNo empty. ZEL IF OFF", "/run/zel"},
        {"an Enabled element has no say",
         "<zelSetting><Enabled>1</Enabled><loggingDirectory>/tmp</loggingDirectory>" + kItems +
             "<maxNumberOfLog>20</maxNumberOfLog></zelSetting>",
         false, "not tmpfs", "/tmp"},
        {"other root", "<other>" + kItems + "</other>", false, "ZelSetting.xml tag zelSetting not exist. ZEL IF OFF",
         "/mnt/system/zel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = Load(&c.content);
        const ZelSettingXmlManager* settings = ZelSettingXmlManager::GetInstance();
        EXPECT_EQ(c.enabled, settings->IsEnabled());
        EXPECT_NE(std::string::npos, log.find(c.message)) << log;
        EXPECT_EQ(c.directory, settings->GetLoggingDirectory());
    }
}

// Of the eight children two are kept, numbers 100 and 1. The others fail by their number (0, 101,
// x or none), by a missing branchNo or by a wrong tag, and a bad child does not spoil the rest.
TEST_F(ZelSettingXmlManagerTest, ItemsOutsideTheirRangeOrIncompleteAreDropped) {
    const std::string content =
        Settings("/dev/shm/zel", "10",
                 "<logItem>"
                 "<itemNo no=\"100\"><valueId>111202</valueId><branchNo>02</branchNo></itemNo>"
                 "<itemNo no=\"0\"><valueId>1</valueId><branchNo>01</branchNo></itemNo>"
                 "<itemNo no=\"101\"><valueId>1</valueId><branchNo>01</branchNo></itemNo>"
                 "<itemNo no=\"x\"><valueId>1</valueId><branchNo>01</branchNo></itemNo>"
                 "<itemNo><valueId>1</valueId><branchNo>01</branchNo></itemNo>"
                 "<itemNo no=\"5\"><valueId>603202</valueId></itemNo>"
                 "<other no=\"6\"/>"
                 "<itemNo no=\"1\"><valueId>9</valueId><valueId>101100</valueId><branchNo>01</branchNo></itemNo>"
                 "</logItem>");
    const std::string log = Load(&content);
    const XmlDataLogItem* item = ZelSettingXmlManager::GetInstance()->GetLogItem();
    ASSERT_NE(nullptr, item);
    // ASSERT stops the test on a wrong size, because the lines below index the list. Items keep
    // the order of the file, so number 100 stands before number 1.
    ASSERT_EQ(2u, item->GetItems().size());
    EXPECT_EQ(100, item->GetItems()[0]->GetNo());
    EXPECT_EQ("111202", item->GetItems()[0]->GetValueId());
    EXPECT_EQ("02", item->GetItems()[0]->GetBranchNo());
    EXPECT_EQ("101100", item->GetItems()[1]->GetValueId()) << "the last valueId wins";
    EXPECT_NE(std::string::npos, log.find("[D] XmlItemNo no value is out of range[1-100].0"));
    EXPECT_NE(std::string::npos, log.find("[D] XmlItemNo not exists tag itemNo other"));
    EXPECT_NE(std::string::npos, log.find("[D] XmlLogItem log_item_info is null"));
    EXPECT_NE(std::string::npos, log.find("[V] XmlItemNo ZelSetting.xml itemNo[100] valueId[111202]"));
    EXPECT_NE(std::string::npos, log.find("[V] ZSettingXMgr ZelSetting.xml maxNumberOfLog[10]"));
    EXPECT_EQ(10, ZelSettingXmlManager::GetInstance()->GetMaxNumberOfLog());
}

TEST_F(ZelSettingXmlManagerTest, FileCountStaysInItsRange) {
    struct Case {
        std::string text;
        std::int32_t expected;
        bool warned;
    };
    // The bounds 10 and 10000 are returned unchanged, while 5 and 10001 give 1000 with a warning.
    // Text that is not a plain decimal number also gives 1000, but without that warning: 0x20
    // would be 32 and in range if hexadecimal were read.
    for (const Case& c : {Case{"5", 1000, true}, Case{"10", 10, false}, Case{"10000", 10000, false},
                          Case{"10001", 1000, true}, Case{"abc", 1000, false}, Case{"0x20", 1000, false}}) {
        SCOPED_TRACE(c.text);
        const std::string content = Settings("/run/zel", c.text, kItems);
        Load(&content);
        // A second capture, because Load has already finished its own: the range warning is
        // expected when the count is asked for.
        LogCapture capture;
        EXPECT_EQ(c.expected, ZelSettingXmlManager::GetInstance()->GetMaxNumberOfLog());
        const std::string log = capture.Finish();
        EXPECT_EQ(c.warned, log.find("[W] ZSettingXMgr maxNumberOfLog value is out of range set 1000, " + c.text) !=
                                std::string::npos);
        EXPECT_TRUE(ZelSettingXmlManager::GetInstance()->IsEnabled()) << "a bad count does not turn it off";
    }
}

TEST_F(ZelSettingXmlManagerTest, UnreadableFileIsAFileErrorAndTurnsTheInterfaceOff) {
    // Cut off in the middle of an element. The directory text by itself would pass the folder
    // check, so it is the failed read that turns the interface off.
    const std::string content = "<zelSetting><loggingDirectory>/run";
    const std::string log = Load(&content);
    EXPECT_FALSE(ZelSettingXmlManager::GetInstance()->IsEnabled());
    EXPECT_NE(std::string::npos, log.find("[E] ZSettingXMgr ZelSetting.xml read failed. ZEL IF OFF. ["));
    EXPECT_EQ(1u, faults_.ReportedCount());
    EXPECT_TRUE(faults_.Reported(SystemFault::kFileOperation));
}

TEST_F(ZelSettingXmlManagerTest, OversizedFileIsRefusedBeforeItIsParsed) {
    // Well-formed and complete, only too large.
    const std::string padding(XmlNode::kMaxFileSize, ' ');
    const std::string content = Settings("/run/zel", "100", kItems + padding);
    const std::string log = Load(&content);
    EXPECT_FALSE(ZelSettingXmlManager::GetInstance()->IsEnabled());
    EXPECT_NE(std::string::npos, log.find("ZelSetting.xml read failed. ZEL IF OFF. [")) << log;
    // The limit in the text tells the size refusal from a parse failure, whose message begins with
    // the same words.
    EXPECT_NE(std::string::npos, log.find("limit[" + std::to_string(XmlNode::kMaxFileSize) + "]")) << log;
    EXPECT_EQ(1u, faults_.ReportedCount());
    EXPECT_TRUE(faults_.Reported(SystemFault::kFileOperation));
}

}  // namespace
}  // namespace orvf
