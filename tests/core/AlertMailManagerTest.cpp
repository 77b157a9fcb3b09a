// The alert rules of each level, from the plant settings' alert section and
// the error valid-time window; and the mail request itself.

#include "core/AlertMailManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/EventPathTestSupport.h"
#include "support/LogCapture.h"
#include "support/TestCloudServer.h"
#include "upload/SendRequestResult.h"

namespace orvf {
namespace event_test {
namespace {

// Checks which alerts a level lets through and what a mail request sends and logs. Each row of the
// rules table pairs an alert section, a level and a window state with the answers expected from a
// manager built for them. The second test sends two mails through the test cloud, one refused and
// one accepted, then compares the log and the recorded requests. Settings, window and scripted
// replies are shared state, so they are set before the calls that depend on them.
struct Case {
    const char* name;
    std::string alert;  // "none": no settings at all; "": no alert section
    std::string level;
    bool window_closed;
    int mail_mode;
    int cloud_flag;
    // In the table this holds only for cloud flag 1 with mail mode 0 or 1; it ignores the window,
    // so mode 1 outside it is enabled yet not sent unforced.
    bool enable;
    bool cloud;         // IsEnableSendCloud(0) (and IsEnableSendMail(0))
    bool forced;        // IsEnableSendCloud(1)
};

class AlertMailManagerTest : public EventPathTest {};

TEST_F(AlertMailManagerTest, RulesOfALevel) {
    // Holds an entry for level 1 only, so 8 and R8 find none and must come out as mode 2, flag 1.
    const std::string with_1 = AlertEntry("1", 0, 1);
    const std::vector<Case> cases = {
        {"no entry for 1", AlertEntry("2", 1, 1), "1", true, 0, 1, true, true, true},
        {"8 without an entry, inside the window", with_1, "8", false, 2, 1, false, true, true},
        {"8 without an entry, outside the window", with_1, "8", true, 2, 1, false, false, true},
        {"R8 and S alike", with_1, "R8", true, 2, 1, false, false, true},
        {"an entry for S overrides", AlertEntry("S", 0, 1), "S", true, 0, 1, true, true, true},
        {"cloud flag 0", AlertEntry("1", 0, 0), "1", false, 0, 0, false, false, false},
        {"mail mode 1 outside the window", AlertEntry("1", 1, 1), "1", true, 1, 1, true, false, true},
        {"mail mode 1 inside the window", AlertEntry("1", 1, 1), "1", false, 1, 1, true, true, true},
        {"first of two entries", AlertEntry("1", 1, 1) + AlertEntry("1", 0, 0), "1", true, 1, 1, true, false, true},
        {"no window this month", AlertEntry("1", 2, 1), "1", false, 2, 1, false, true, true},
        {"no alert section: S", "", "S", true, 0, 1, true, true, true},
        {"no settings: 8", "none", "8", true, 0, 1, true, true, true},
    };
    // The settings and the window outlive an iteration, so every case sets both before it builds
    // its manager.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.alert == "none") {
            SystemSettingXmlManager::GetInstance()->Clear();
        } else {
            // An empty text still loads a plant, which keeps "no alert section" distinct from the
            // cleared settings above.
            LoadPlant(c.alert);
        }
        SetErrorWindowClosed(c.window_closed);
        const AlertMailManager manager(c.level);
        EXPECT_EQ(manager.GetMailMode(), c.mail_mode);
        EXPECT_EQ(manager.GetCloudFlag(), c.cloud_flag);
        EXPECT_EQ(manager.IsEnable(), c.enable);
        EXPECT_EQ(manager.IsEnableSendCloud(0), c.cloud);
        EXPECT_EQ(manager.IsEnableSendMail(0), c.cloud);
        // Forcing opens a closed window but not cloud flag 0: that case expects false here too.
        EXPECT_EQ(manager.IsEnableSendCloud(1), c.forced);
        EXPECT_EQ(manager.IsEnableSendMail(1), c.forced);
    }
}

TEST_F(AlertMailManagerTest, ARefusedMailIsLoggedWithItsFields) {
    ReplyStatus(cloud_, "SendLoggerAlertMail", "FAILURE");
    AlertMailManager manager("3");
    LogCapture capture;
    // This time differs from the test clock's 2024-05-01 10:00:00, so the recorded mail shows
    // which of the two was used.
    const auto refused = manager.SendLoggerAlertMailAt(*TimeStamp::ParseDateTime("2024-04-30 23:00:00"), "c", "d",
                                                       "p", "v", "0", "停電");
    // Drops the scripted FAILURE so that the second mail is accepted.
    cloud_.ClearReplies();
    const auto taken = manager.SendLoggerAlertMailNow("", "", "", "", "2", "");
    const std::string log = capture.Finish();
    EXPECT_FALSE(refused->IsSuccess());
    EXPECT_TRUE(taken->IsSuccess());
    EXPECT_EQ(LogCapture::Count(log, "[E] AlMlMgr SendLoggerAlertMail request failed. [error_level:3][error_code:c]"
                                     "[error_desc:d][error_pcs_name:p][error_device_name:v][contact_number:0]"
                                     "[contact_name停電\n"),
              1u)
        << log;
    EXPECT_EQ(LogCapture::Count(log, "[D] AlMlMgr SendLoggerAlertMail success."), 1u) << log;
    const auto mails = Requests("SendLoggerAlertMail");
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(MailTexts(mails[0]), (std::vector<std::string>{"3", "20240430230000", "c", "d", "p", "v", "0", "停電"}));
    // Text 1 is the time, here taken from the clock because the call passes none.
    EXPECT_EQ(MailTexts(mails[1])[1], "20240501100000");
}

}  // namespace
}  // namespace event_test
}  // namespace orvf
