// The ECHONET device log on a real SQLite file under a temporary root: one
// row per device and property replaced at each read, texts stored as given,
// writes during a power failure, and a file that cannot be opened.

#include "database/EchonetDeviceLogDatabase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/DatabaseSession.h"
#include "foundation/FileUtil.h"
#include "settings/LoggerSettingXmlManager.h"
#include "support/FaultRecorder.h"
#include "support/LogCapture.h"
#include "support/SqliteShell.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

class EchonetDeviceLogDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override { LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "0"); }

    static EchonetDeviceLogDatabase* Log() { return EchonetDeviceLogDatabase::GetInstance(); }
    static std::string File() {
        return FileUtil::GetInstance()->GetEchonetDeviceLogDbDirPath() + "/read_echonet_device_log.db";
    }
    static std::string Stored() {
        return SqliteShell(File(), "SELECT classCode, manufactureCode, serialNumber, epc, value, time FROM "
                                   "read_echonet_device_log ORDER BY serialNumber, epc;");
    }

    TestRoot root_;
    FaultRecorder faults_;
};

TEST_F(EchonetDeviceLogDatabaseTest, ARowPerDeviceAndPropertyHoldsTheLastRead) {
    ASSERT_TRUE(Log()->InsertDat({"0x0279", "0x000005", "SN1", "0xE0", "0x0010", "20240501100000"}));
    ASSERT_TRUE(Log()->InsertDat({"0x0279", "0x000005", "SN1", "0xE0", "0x0020", "20240501100100"}));
    ASSERT_TRUE(Log()->InsertDat({"0x0279", "0x000005", "SN2", "0xE0", "0x0030", "20240501100100"}));
    ASSERT_TRUE(Log()->InsertDat({"0x0279", "0x000005", "SN1", "0x80", "0x30", "20240501100100"}));
    EXPECT_EQ(SqliteShell(File(), "PRAGMA table_info(read_echonet_device_log);"),
              "0|classCode|VARCHAR(4)|0||1\n"
              "1|manufactureCode|VARCHAR(8)|0||2\n"
              "2|serialNumber|VARCHAR(26)|0||3\n"
              "3|epc|VARCHAR(4)|0||4\n"
              "4|value|VARCHAR(452)|0||0\n"
              "5|time|VARCHAR(19)|0||0\n");
    EXPECT_EQ(Stored(), "0x0279|0x000005|SN1|0x80|0x30|20240501100100\n"
                        "0x0279|0x000005|SN1|0xE0|0x0020|20240501100100\n"
                        "0x0279|0x000005|SN2|0xE0|0x0030|20240501100100\n");
}

// Serial numbers and values come from devices on the network.
TEST_F(EchonetDeviceLogDatabaseTest, TextsAreStoredAsGiven) {
    const std::string serial = "S'N\"1; DROP TABLE x; --";
    const std::string value = "0x" + std::string(500, 'A');
    ASSERT_TRUE(Log()->InsertDat({"0x0279", "0x000005", serial, "0xE0", value, "20240501100000"}));
    EXPECT_EQ(SqliteShell(File(), "SELECT serialNumber, length(value) FROM read_echonet_device_log;"),
              serial + "|502\n");
    EXPECT_FALSE(Log()->InsertDat({"0x0279", "0x000005", "SN1", "0xE0", "0x00"}));
}

// A text with a NUL or a control character is stored cleaned, so what the
// file holds is what a reader gets back, and two serial numbers that differ
// only after a NUL stay two rows.
TEST_F(EchonetDeviceLogDatabaseTest, TextsWithNulOrControlsAreStoredCleaned) {
    const std::string r = "\xEF\xBF\xBD";
    ASSERT_TRUE(
        Log()->InsertDat({"0x0279", "0x000005", std::string("SN\0" "1", 4), "0xE0", "v\x01", "20240501100000"}));
    ASSERT_TRUE(Log()->InsertDat({"0x0279", "0x000005", std::string("SN\0" "2", 4), "0xE0", "\xFF", "20240501100000"}));
    EXPECT_EQ(SqliteShell(File(), "SELECT serialNumber, value, length(CAST(serialNumber AS BLOB)) FROM "
                                  "read_echonet_device_log ORDER BY serialNumber;"),
              "SN" + r + "1|v" + r + "|6\n" + "SN" + r + "2|" + r + "|6\n");
}

TEST_F(EchonetDeviceLogDatabaseTest, RowsAreWrittenWhileDatabaseWritesAreSwitchedOff) {
    FileUtil::GetInstance()->SetDbWriteEnable(false);
    EXPECT_TRUE(Log()->InsertDat({"0x0279", "0x000005", "SN1", "0xE0", "0x0010", "20240501100000"}));
    FileUtil::GetInstance()->SetDbWriteEnable(true);
    EXPECT_EQ(Stored(), "0x0279|0x000005|SN1|0xE0|0x0010|20240501100000\n");
}

TEST_F(EchonetDeviceLogDatabaseTest, AFileThatCannotBeOpenedRunsNoStatement) {
    DatabaseSession::SetTimeoutForTest(1);  // the framework retries a failing open that long
    FileUtil::CreateDirectory(File(), true);  // a folder where the file should be
    LogCapture capture;
    EXPECT_FALSE(Log()->InsertDat({"0x0279", "0x000005", "SN1", "0xE0", "0x0010", "20240501100000"}));
    EXPECT_FALSE(Log()->InsertDat({"0x0279", "0x000005", "SN1", "0xE0", "0x0010", "20240501100000"}));
    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[E] ENDevLDB InitDBFl err. ["), 2u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[E] ENDevLDB DB Open err."), 2u) << log;
    EXPECT_EQ(LogCapture::Count(log, "InsertDat err."), 0u) << log;
    EXPECT_TRUE(faults_.Reported(SystemFault::kDatabase)) << log;
}

// A session whose table could not be made is not kept: once the file is
// sound again the next write goes through.
TEST_F(EchonetDeviceLogDatabaseTest, AFailedOpenIsTriedAgainAtTheNextWrite) {
    root_.WriteFile(File(), std::string(2048, 'z'));
    EXPECT_FALSE(Log()->InsertDat({"0x0279", "0x000005", "SN1", "0xE0", "0x0010", "20240501100000"}));
    FileUtil::RemoveFile(File(), false);
    EXPECT_TRUE(Log()->InsertDat({"0x0279", "0x000005", "SN1", "0xE0", "0x0010", "20240501100000"}));
    EXPECT_EQ(Stored(), "0x0279|0x000005|SN1|0xE0|0x0010|20240501100000\n");
}

}  // namespace
}  // namespace orvf
