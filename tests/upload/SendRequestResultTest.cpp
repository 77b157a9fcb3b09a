#include "upload/SendRequestResult.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/XmlNode.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

TEST(SendRequestResultTest, StartsUnsuccessfulWithItsCode) {
    const SendRequestResult result(SendRequestResult::kCodeSetupFailed);
    EXPECT_FALSE(result.IsSuccess());
    EXPECT_EQ(3, result.GetCode());
    EXPECT_EQ("", result.GetReply());
    EXPECT_EQ(nullptr, result.GetResponse());
    EXPECT_EQ(nullptr, result.GetResponseData());
}

TEST(SendRequestResultTest, SuccessOnlyForAFirstStatusOfExactlySuccess) {
    struct Case {
        const char* name;
        std::string reply;
        bool success;
        bool has_response;
    };
    const std::vector<Case> cases = {
        {"exact", "<commandResponse id=\"1\"><status>SUCCESS</status></commandResponse>", true, true},
        {"declaration and blanks between elements",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<commandResponse id=\"1\">\n  <status>SUCCESS</status>\n"
         "</commandResponse>\n",
         true, true},
        {"lower case", "<commandResponse><status>success</status></commandResponse>", false, true},
        {"mixed case", "<commandResponse><status>Success</status></commandResponse>", false, true},
        {"surrounding blanks", "<commandResponse><status> SUCCESS </status></commandResponse>", false, true},
        {"failure", "<commandResponse><status>FAILURE</status></commandResponse>", false, true},
        {"first failure, second success",
         "<commandResponse><status>FAILURE</status><status>SUCCESS</status></commandResponse>", false, true},
        {"first success, second failure",
         "<commandResponse><status>SUCCESS</status><status>FAILURE</status></commandResponse>", true, true},
        {"status after other children",
         "<commandResponse><detail><status>FAILURE</status></detail><status>SUCCESS</status></commandResponse>", true,
         true},
        {"no status", "<commandResponse><detail/></commandResponse>", false, true},
        {"status only nested", "<commandResponse><x><status>SUCCESS</status></x></commandResponse>", false, true},
        {"other root", "<commandRequest><status>SUCCESS</status></commandRequest>", false, false},
        {"not xml", "SUCCESS", false, false},
        {"empty", "", false, false},
        {"truncated", "<commandResponse><status>SUCCESS</status>", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SendRequestResult result(0);
        result.Parse(c.reply);
        EXPECT_EQ(c.success, result.IsSuccess());
        EXPECT_EQ(c.reply, result.GetReply());
        EXPECT_EQ(c.has_response, result.GetResponse() != nullptr);
        if (c.has_response) {
            EXPECT_EQ("commandResponse", result.GetResponse()->name_);
        }
    }
}

TEST(SendRequestResultTest, ResponseDataByPath) {
    SendRequestResult result(0);
    result.Parse(
        "<commandResponse id=\"4\"><status>SUCCESS</status><responseData>"
        "<logger loggerId=\"L7\"><general><serverUrl>http://x/</serverUrl></general></logger>"
        "<file version=\"3\">a.xml</file></responseData></commandResponse>");

    const std::unique_ptr<XmlNode> data = result.GetResponseData();
    ASSERT_NE(nullptr, data);
    EXPECT_EQ("responseData", data->name_);
    EXPECT_EQ(2u, data->children_->size());

    const std::unique_ptr<XmlNode> logger = result.GetResponseDataByPath("/logger");
    ASSERT_NE(nullptr, logger);
    EXPECT_EQ("L7", logger->GetAttribute("loggerId"));
    EXPECT_EQ("http://x/", logger->Find("general/serverUrl")->value_);

    const std::unique_ptr<XmlNode> file = result.GetResponseDataByPath("/file");
    ASSERT_NE(nullptr, file);
    EXPECT_EQ("3", file->GetAttribute("version"));
    EXPECT_EQ("a.xml", file->value_);

    EXPECT_EQ(nullptr, result.GetResponseDataByPath("/missing"));
    EXPECT_EQ(nullptr, result.GetResponseDataByPath("/logger/none"));
}

TEST(SendRequestResultTest, NoResponseDataWithoutCommandResponse) {
    SendRequestResult other(0);
    other.Parse("<reply><responseData><logger/></responseData></reply>");
    EXPECT_EQ(nullptr, other.GetResponseData());
    EXPECT_EQ(nullptr, other.GetResponseDataByPath("/logger"));

    SendRequestResult without(0);
    without.Parse("<commandResponse><status>SUCCESS</status></commandResponse>");
    EXPECT_TRUE(without.IsSuccess());
    EXPECT_EQ(nullptr, without.GetResponseData());
}

TEST(SendRequestResultTest, ExternalEntitiesAreNeverLoaded) {
    TestRoot root;
    root.WriteFile(root.Path() + "/secret.txt", "SUCCESS");
    SendRequestResult result(0);
    result.Parse("<?xml version=\"1.0\"?><!DOCTYPE commandResponse [<!ENTITY s SYSTEM \"file://" + root.Path() +
                 "/secret.txt\">]><commandResponse><status>&s;</status></commandResponse>");
    EXPECT_FALSE(result.IsSuccess());
}

TEST(SendRequestResultTest, UnparsableReplyLogsTheWarning) {
    TestRoot root;
    LogCapture capture;
    SendRequestResult empty(4);
    empty.Parse("");
    SendRequestResult garbage(0);
    garbage.Parse("no xml here");
    SendRequestResult path(0);
    path.Parse("<<<");
    EXPECT_EQ(nullptr, path.GetResponseDataByPath("/logger"));
    const std::string log = capture.Finish();

    EXPECT_EQ(4u, LogCapture::Count(log, "[W] SndRqRt Srv response xml parse err. [")) << log;
    EXPECT_EQ(1u, LogCapture::Count(log, "] Res:[]")) << log;
    EXPECT_EQ(1u, LogCapture::Count(log, "] Res:[no xml here]")) << log;
}

TEST(SendRequestResultTest, UnparsableReplyIsLoggedCappedOnOneLine) {
    struct Case {
        const char* name;
        std::string reply;
        std::string logged;  // what follows "Res:["
    };
    const std::string forged = "oops\n2026/01/01 00:00:00.000 [E] LggrMgr forged\r\nmore";
    const std::string large(5000, 'z');
    const std::vector<Case> cases = {
        {"line breaks escaped", forged, "oops\\n2026/01/01 00:00:00.000 [E] LggrMgr forged\\r\\nmore]"},
        {"large reply capped with its length", large, std::string(1024, 'z') + "... (5000 bytes)]"},
        {"exactly the cap kept whole", std::string(1024, 'y'), std::string(1024, 'y') + "]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot root;
        LogCapture capture;
        SendRequestResult result(0);
        result.Parse(c.reply);
        const std::string log = capture.Finish();
        EXPECT_FALSE(result.IsSuccess());
        EXPECT_EQ(1u, LogCapture::Count(log, "Res:[" + c.logged)) << log.substr(0, 3000);
        EXPECT_EQ(0u, LogCapture::Count(log, "\n2026/01/01")) << "a server forged a log line";
        EXPECT_LT(log.size(), 3000u);
        // The reply itself is kept as it came.
        EXPECT_EQ(c.reply, result.GetReply());
    }
}

}  // namespace
}  // namespace orvf
