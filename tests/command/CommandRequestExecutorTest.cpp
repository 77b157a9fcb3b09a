/*
 * Posts request documents to a server running on loopback and checks the reply document, or the
 * log, that results. The first test walks a table of bodies against one server and one recording
 * logger core, so a change to that core carries over to later rows. The second sets a known
 * password, sends it inside a command name and inspects the captured log after the server has
 * stopped.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "CommandTestSupport.h"
#include "command/LoggerServer.h"
#include "foundation/FoundationSettings.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

using namespace command_test;

// Builds a small document whose nested entities grow tenfold per level: lol1 stands for 10 copies
// of "lol", lol2 for 100, and lol9 for 1,000,000,000, about 3 GB of text if a parser expanded it.
std::string BillionLaughs() {
    std::string text = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    std::string previous = "lol";
    for (int level = 1; level <= 9; ++level) {
        const std::string name = "lol" + std::to_string(level);
        text += "<!ENTITY " + name + " \"";
        for (int i = 0; i < 10; ++i) text += "&" + previous + ";";
        text += "\">";
        // The next level refers to the name just declared; after the loop this is lol9, which the
        // command element uses.
        previous = name;
    }
    return text + "]><commandRequest id=\"1\"><command>&" + previous + ";</command></commandRequest>";
}

// Every way a request text can go wrong, over the real server.
TEST(CommandRequestExecutorTest, RequestsAreAnsweredOverHttp) {
    TestRoot root;
    // Registered before the server starts, so edit state requests reach the recording core, whose
    // initial state 0 is the "0" expected as record.
    ScopedLifecycle lifecycle;
    LoggerServer server(LoopbackOptions());
    ASSERT_TRUE(server.Start());

    // One request and its expected reply. An empty code or record means that the reply has no such
    // text, because Read leaves those fields empty.
    struct Case {
        const char* what;
        std::string body;
        std::string id;
        std::string status;
        std::string code;
        std::string message;  // "*": any non-empty text; "-": no message element
        std::string record;
    };
    // The NUL is added as a one-character string because a C string literal would end at it; the
    // text behind it would break the XML if it were parsed.
    const std::string with_nul = Request("9", "GetEditStateForLogger") + std::string(1, '\0') + "<<garbage";
    // In the parameter row, number 1 is first "first" and finally "-second", while number 2 comes
    // first in the document; the message still lists them by number.
    const Case cases[] = {
        {"empty body", "", "0", "FAILURE", "400", "*", ""},
        {"not XML", "hello", "0", "FAILURE", "400", "*", ""},
        {"no command", "<commandRequest id=\"5\"><requestData/></commandRequest>", "0", "FAILURE", "400", "-", ""},
        {"other root", "<other id=\"5\"><command>GetEditStateForLogger</command></other>", "0", "FAILURE", "400", "-",
         ""},
        {"no id", "<commandRequest><command>GetEditStateForLogger</command></commandRequest>", "0", "FAILURE", "400",
         "*", ""},
        {"unknown name keeps its id", Request("77", "UpdateDeviceConfig"), "77", "FAILURE", "400", "command not found.",
         ""},
        {"blanks around the name", Request("78", " Restart\n"), "78", "FAILURE", "400", "command not found.", ""},
        {"known name without requestData", Request("79", "GetEditStateForLogger"), "79", "SUCCESS", "", "-", "0"},
        {"parameters by number, the later of two, any element name",
         Request("80", "UploadFile",
                 "<requestData><p x=\"2\">dest</p><q x=\"1\">first</q><p x=\"01\">x</p><p x=\"1\">-second</p>"
                 "</requestData>"),
         "80", "FAILURE", "400", "Request parameter error. [-second] [dest]", ""},
        {"declared internal entity",
         "<!DOCTYPE commandRequest [<!ENTITY a \"GetEditStateForLogger\">]>" + Request("81", "&a;"), "0", "FAILURE",
         "400", "*", ""},
        {"undeclared entity", Request("82", "&a;"), "0", "FAILURE", "400", "*", ""},
        {"external entity",
         "<!DOCTYPE commandRequest [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" + Request("83", "&x;"), "0", "FAILURE",
         "400", "*", ""},
        {"billion laughs", BillionLaughs(), "0", "FAILURE", "400", "*", ""},
        {"body cut at a NUL", with_nul, "9", "SUCCESS", "", "-", "0"},
        {"impossible date",
         Request("84", "SetDateForLogger", "<requestData><p x=\"1\">20241301000000</p></requestData>"), "0", "FAILURE",
         "400", "*", ""},
        {"exception outside the framework", Request("85", "GetEditStateForLogger"), "0", "FAILURE", "400",
         "edit state unreadable", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "exception outside the framework") {
            // The hook stays set once installed and would make later edit state requests throw
            // too, so this row has to remain the last.
            lifecycle->on_edit_state = [] { throw std::runtime_error("edit state unreadable"); };
        }
        const auto began = std::chrono::steady_clock::now();
        const HttpReply reply = Post(server.GetPort(), c.body);
        // A time limit, so that a body which is answered correctly but only after long entity
        // expansion still fails.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
        // Failures also arrive with HTTP status 200; the outcome is told by the reply document
        // alone.
        EXPECT_EQ(200, reply.status);
        const Response response = Read(reply.body);
        ASSERT_TRUE(response.parsed) << reply.body;
        EXPECT_EQ(c.id, response.id);
        EXPECT_EQ(c.status, response.status);
        EXPECT_EQ(c.code, response.code);
        if (c.message == "*") {
            EXPECT_FALSE(response.message.empty());
        } else if (c.message == "-") {
            // Checks the flag rather than the text, which would be empty for an empty message
            // element as well.
            EXPECT_FALSE(response.has_message);
        } else {
            EXPECT_EQ(c.message, response.message);
        }
        EXPECT_EQ(c.record, response.record);
    }

    // No reply document at all.
    const HttpReply none = Post(server.GetPort(), Request("86", "UpdateLogger"));
    EXPECT_EQ(200, none.status);
    EXPECT_EQ("", none.body);
}

// A request is logged on one line, without the file server's password.
TEST(CommandRequestExecutorTest, LoggedRequestsAreOneLineWithoutTheSecret) {
    TestRoot root;
    LogCapture capture;
    // Starts from the current values so that only the password changes.
    FoundationSettings::Values settings = FoundationSettings::Get();
    settings.sftp_pass = "s3c&ret";
    FoundationSettings::Set(settings);
    LoggerServer server(LoopbackOptions());
    ASSERT_TRUE(server.Start());
    // The password is written XML-escaped here, and the name holds a real line break followed by
    // text shaped like a log entry.
    const std::string body = Request("87", "Nothing\r\n[2026-01-01 00:00:00.000 UTC] [E] Forged line s3c&amp;ret");
    EXPECT_EQ("command not found.", Read(Post(server.GetPort(), body).body).message);
    server.Stop();
    const std::string log = capture.Finish();
    // Searching for the first three characters catches both the plain and the escaped spelling.
    EXPECT_EQ(std::string::npos, log.find("s3c"));
    EXPECT_EQ(std::string::npos, log.find("\n[2026-01-01 00:00:00.000 UTC] [E] Forged"));
    // The doubled backslashes mean that the log shows the line break as visible characters, with
    // the password masked.
    EXPECT_NE(std::string::npos, log.find("Nothing\\r\\n[2026-01-01 00:00:00.000 UTC] [E] Forged line ****"));
}

}  // namespace
}  // namespace orvf
