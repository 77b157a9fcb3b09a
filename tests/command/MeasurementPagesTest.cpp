// The measurement and output-schedule pages: the value table with local
// times and values with their units, every outside text written as text,
// the week's schedule table (one cell per half hour, a row in the cell of
// its own half hour), and the output-schedule log list copied into a
// temporary folder that must be the daemon's own.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "command/HtmlText.h"
#include "command/MyHttpRequestHandler.h"
#include "command/ShowReceiveValue.h"
#include "control/OutputControlManager.h"
#include "database/OutputControlScheduleData.h"
#include "foundation/FileUtil.h"
#include "foundation/TimeStamp.h"
#include "message/MeasurementDevice.h"
#include "message/MeasurementValue.h"
#include "settings/SystemSettingXmlManager.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"
#include "support/ZoneGuard.h"
#include "upload/MeasurementValueManager.h"

namespace orvf {
namespace {

using namespace std::chrono_literals;

const std::string kHostile = "<img src=x onerror=alert(1)>";

// A schedule row at a JST time.
OutputControlScheduleData Row(const std::string& jst, int rate) {
    // ParseDateTime reads the text as UTC, so nine hours are taken off to get the instant meant in
    // JST: "2024-05-01 00:00:00" becomes 2024-04-30 15:00 UTC. The table has to turn it back to
    // show 05/01.
    TimeStamp time(TimeStamp::ParseDateTime(jst)->GetTimestamp());
    time.Add(Poco::Timespan::HOURS, -9);
    return OutputControlScheduleData(time, rate, false);
}

// Builds the run of blank cells expected for half hours without a row.
std::string Empty(int count) {
    std::string cells;
    for (int i = 0; i < count; ++i) cells += "<td></td>";
    return cells;
}

// Opens the cell of a rate below 100, which the table shows in red; a rate of 100 stands in a
// plain cell. The expected texts close it with "</font></td>".
const std::string kRed = "<td><font color=\"#FF0000\">";

class MeasurementPagesTest : public ::testing::Test {
protected:
    void TearDown() override { TestRoot::ResetSingletons(); }
    // Returns the table without its header row, so that the cases spell out only the day rows. If
    // the header's end isn't found, the whole page comes back and the failed comparison shows it.
    std::string Table(const std::vector<OutputControlScheduleData>& rows) {
        std::string page;
        MyHttpRequestHandler::CreateScheduleTable(page, rows);
        const std::string header_end = "<th>23:30</th></tr>";
        const std::size_t at = page.find(header_end);
        return at == std::string::npos ? page : page.substr(at + header_end.size());
    }
    TestRoot root_;
};

TEST_F(MeasurementPagesTest, ScheduleTableGoldens) {
    std::string full;
    MyHttpRequestHandler::CreateScheduleTable(full, {Row("2024-05-01 00:00:00", 100)});
    // One date column and 48 half hours make 49 header cells.
    EXPECT_EQ(49u, [&] {
        std::size_t count = 0;
        for (std::size_t at = full.find("<th>"); at != std::string::npos; at = full.find("<th>", at + 1)) ++count;
        return count;
    }());
    EXPECT_EQ(0u, full.find("<table border=\"1\" cellspacing=\"0\" cellpadding=\"5\"><tr><th>日付</th><th>00:00</th>"
                            "<th>00:30</th>"));

    struct Case {
        std::string name;
        std::vector<OutputControlScheduleData> rows;
        std::string expected;
    };
    // Days before the last are filled up to 48 cells, while the last day ends at its last value:
    // 05/01 with one row at midnight gets 47 blanks if another day follows and none otherwise. A
    // day between two others appears even without rows. The row at 00:10 falls into the 00:00
    // cell, where its 30 replaces the 100.
    const std::vector<Case> cases = {
        {"example",
         {Row("2024-05-01 00:00:00", 100), Row("2024-05-01 01:00:00", 50)},
         "<tr><td>05/01</td><td>100</td><td></td>" + kRed + "50</font></td></tr></table>"},
        {"two days across a month",
         {Row("2024-04-30 23:30:00", 60), Row("2024-05-01 00:30:00", 100)},
         "<tr><td>04/30</td>" + Empty(47) + kRed + "60</font></td></tr><tr><td>05/01</td><td></td><td>100</td></tr>"
                                                  "</table>"},
        {"two rows in one slot",
         {Row("2024-05-01 00:00:00", 100), Row("2024-05-01 00:10:00", 30), Row("2024-05-01 00:30:00", 100),
          Row("2024-05-01 01:00:00", 0)},
         "<tr><td>05/01</td>" + kRed + "30</font></td><td>100</td>" + kRed + "0</font></td></tr></table>"},
        {"a day without rows", {Row("2024-05-01 00:00:00", 100), Row("2024-05-03 00:00:00", 100)},
         "<tr><td>05/01</td><td>100</td>" + Empty(47) + "</tr><tr><td>05/02</td>" + Empty(48) +
             "</tr><tr><td>05/03</td><td>100</td></tr></table>"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, Table(c.rows)) << c.name;
}

TEST_F(MeasurementPagesTest, ValuePageShowsOutsideTextsAsText) {
    EXPECT_EQ("&lt;img src=x onerror=alert(1)&gt;&amp;&quot;&#39;", HtmlText::Escape(kHostile + "&\"'"));
    // Fixes the local zone, since the page shows local times and the expected text would otherwise
    // depend on the machine.
    const ZoneGuard zone("Asia/Tokyo");
    // The device name is escaped in the XML, so parsing turns it back into a real tag and the page
    // has to escape it again. Channel 1 and address 3 correspond to the device id "0103" used
    // below.
    root_.WriteFile(FileUtil::GetSystemSettingXmlPath(),
                    "<logger loggerId=\"L1\" plantId=\"P1\" serial=\"S1\"><general></general><channelList "
                    "maxDeviceId=\"2\"><channel no=\"1\"><addressList><address no=\"3\"><deviceId>1</deviceId>"
                    "<deviceName>&lt;img src=x onerror=alert(1)&gt;</deviceName><type>PCS</type></address>"
                    "</addressList></channel></channelList></logger>");
    ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->Load());
    const std::string empty_page = ShowReceiveValue::CreateHtml();
    EXPECT_EQ(empty_page.size(), empty_page.find("</tr>") + 5) << "header row only";

    auto device = std::make_shared<MeasurementDevice>("0103");
    auto power = std::make_shared<MeasurementValue>("0103", "00", "111202", "kW");
    device->AddMeasurementValue(power);
    device->AddMeasurementValue(std::make_shared<MeasurementValue>("0103", "01", "101100", "V"));
    MeasurementValueManager::GetInstance()->AddMeasurementDevice(device);
    // Set after the device was registered, through the pointer shared with it. The voltage is
    // never set and must show empty time and value cells.
    power->SetValue(TimeStamp::ParseDateTime("2024-05-01 03:15:00"), 12.3456);

    const std::string page = ShowReceiveValue::CreateHtml();
    const std::string name = "<td>&lt;img src=x onerror=alert(1)&gt;</td>";
    // The third column reads 01 in both rows, although the two values are built with "01" and
    // "00".
    EXPECT_NE(std::string::npos, page.find("<tr>" + name + "<td>入力電圧</td><td>01</td><td></td><td></td></tr>"));
    // 03:15 UTC is 12:15 in Tokyo, and 12.3456 is rounded to three decimals with the unit attached
    // directly.
    EXPECT_NE(std::string::npos,
              page.find("<tr>" + name + "<td>出力電力</td><td>01</td><td>2024-05-01 12:15:00</td><td>12.346kW</td></tr>"));
    EXPECT_EQ(std::string::npos, page.find(kHostile));
}

TEST_F(MeasurementPagesTest, ScheduleInfoWithoutUpdateInformation) {
    const std::string page = MyHttpRequestHandler::GetOutputScheduleInfo();
    EXPECT_NE(std::string::npos, page.find(" %</p><h1>SystemSetting.xml</h1>"));
    // Without update information the page must end right after this text.
    EXPECT_EQ(page.size(), page.find("出力制御設定 なし") + std::string("出力制御設定 なし").size());
}

TEST_F(MeasurementPagesTest, FileListCopiesIntoItsOwnFolderOnly) {
    OutputControlManager::GetInstance()->SetExchangeTimeoutsForTest(1000ms, 1000ms);
    const std::string folder = root_.PathOf("/var/oclog");
    const std::string header = "<tr><th>file path</th><th>time stamp</th></tr>";
    FileUtil::CreateDirectory(folder, true);
    LogCapture quiet;
    std::string page = MyHttpRequestHandler::GetOutputControlFileList(folder);
    // An empty folder gives the header row and the closing tag, whose 8 characters must be the
    // page's last. It isn't an error, so nothing may be logged for it.
    EXPECT_EQ(page.size(), page.find(header + "</table>") + header.size() + 8);
    EXPECT_EQ(std::string::npos, quiet.Finish().find("GetOCtlFlList err."));

    // The text has no slash, so it is a valid file name and reaches the page by way of the folder
    // listing.
    root_.WriteFile(folder + "/" + kHostile + ".log", "line");
    const std::string temporary = FileUtil::GetTemporaryLogDirPath();
    // Stands for a leftover of an earlier listing, which must be gone once the new copies are
    // made.
    root_.WriteFile(temporary + "/stale", "old");
    page = MyHttpRequestHandler::GetOutputControlFileList(folder);
    // The list names the copy in the temporary folder, not the source. The name is escaped on the
    // page alone; on disk it stays as it was.
    EXPECT_NE(std::string::npos, page.find("<tr><td>" + HtmlText::Escape(temporary + "/" + kHostile + ".log") +
                                           "</td><td>"));
    EXPECT_EQ(std::string::npos, page.find(kHostile));
    EXPECT_EQ("line", root_.ReadFile(temporary + "/" + kHostile + ".log"));
    EXPECT_FALSE(root_.Exists(temporary + "/stale"));
    struct stat status {};
    // lstat doesn't follow links, so the mode is that of the entry itself. The folder must be open
    // to its owner only.
    ASSERT_EQ(0, ::lstat(temporary.c_str(), &status));
    EXPECT_EQ(0700u, status.st_mode & 0777u);

    // A link planted in the folder's place: nothing behind it is touched.
    const std::string elsewhere = root_.PathOf("/elsewhere");
    root_.WriteFile(elsewhere + "/keep", "keep");
    // The real folder has to go first, because symlink fails if the name already exists.
    FileUtil::RemoveFile(temporary, true);
    ASSERT_EQ(0, ::symlink(elsewhere.c_str(), temporary.c_str()));
    LogCapture capture;
    page = MyHttpRequestHandler::GetOutputControlFileList(folder);
    EXPECT_NE(std::string::npos, capture.Finish().find("GetOCtlFlList err. ["));
    EXPECT_EQ(page.size(), page.find(header + "</table>") + header.size() + 8);
    // A listing clears its temporary folder, as the stale file showed, so following the link would
    // have deleted this file.
    EXPECT_EQ("keep", root_.ReadFile(elsewhere + "/keep"));
    ::unlink(temporary.c_str());

    // A missing folder is logged and lists nothing.
    LogCapture missing;
    page = MyHttpRequestHandler::GetOutputControlFileList(folder + "/none");
    // Kept in a string because two searches need the text: the error line and its reason.
    const std::string log = missing.Finish();
    EXPECT_NE(std::string::npos, log.find("GetOCtlFlList err. ["));
    EXPECT_NE(std::string::npos, log.find("File not found"));
    EXPECT_EQ(page.size(), page.find(header + "</table>") + header.size() + 8);
}

}  // namespace
}  // namespace orvf
