#include "upload/ServerSendManager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <Poco/DateTime.h>
#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include "core/DaemonSystemSettingHooks.h"
#include "core/LoggerManager.h"
#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/TimeStamp.h"
#include "foundation/XmlNode.h"
#include "platform/MqttIf.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingHooks.h"
#include "settings/SystemSettingXmlManager.h"
#include "support/LogCapture.h"
#include "support/RecordingProcessRunner.h"
#include "support/TestCloudServer.h"
#include "support/TestRoot.h"
#include "support/WaitFor.h"
#include "message/ConnectionRecordElement.h"
#include "message/ErrorRecordElement.h"
#include "upload/SendRequestResult.h"
#include "upload/SendSummaryLogController.h"
#include "upload/ServerSendCommandRequest.h"
#include "upload/ServerSendCommandRequestCreator.h"
#include "message/SummaryRecordElement.h"
#include "upload/SummaryUploadHook.h"

namespace orvf {
namespace {

using namespace std::chrono_literals;
using ResultPtr = ServerSendManager::ResultPtr;
using ResultFuture = ServerSendManager::ResultFuture;

const auto kResultWait = 15s;

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (std::string::size_type at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string PlantText(const std::string& url) {
    return "<logger loggerId=\"L1\" plantId=\"P1\" serial=\"S1\"><general><serverUrl>" + url +
           "</serverUrl><cloudCooperation>1</cloudCooperation></general></logger>";
}

ResultPtr Wait(ResultFuture& future) {
    if (!future.valid() || future.wait_for(kResultWait) != std::future_status::ready) {
        ADD_FAILURE() << "no result in time";
        return nullptr;
    }
    return future.get();
}

// Trees are equal when names, attributes and children are, and leaves hold
// the same text (the text between child elements is layout only).
::testing::AssertionResult SameTree(const XmlNode& expected, const XmlNode& actual, const std::string& where = "") {
    const std::string here = where + "/" + expected.name_;
    if (expected.name_ != actual.name_) {
        return ::testing::AssertionFailure() << here << ": name " << actual.name_;
    }
    if (*expected.attributes_ != *actual.attributes_) {
        std::string got;
        for (const auto& a : *actual.attributes_) got += " " + a.first + "=\"" + a.second + "\"";
        return ::testing::AssertionFailure() << here << ": attributes differ, got" << got;
    }
    if (expected.children_->size() != actual.children_->size()) {
        return ::testing::AssertionFailure() << here << ": " << actual.children_->size() << " children, expected "
                                             << expected.children_->size();
    }
    if (expected.children_->empty() && expected.value_ != actual.value_) {
        return ::testing::AssertionFailure() << here << ": text [" << actual.value_ << "] expected ["
                                             << expected.value_ << "]";
    }
    for (std::size_t i = 0; i < expected.children_->size(); ++i) {
        const auto result = SameTree(*(*expected.children_)[i], *(*actual.children_)[i], here);
        if (!result) return result;
    }
    return ::testing::AssertionSuccess();
}

// Stands in for the messaging layer: records the calls and answers as told.
class ScriptedBackend : public MqttIf::Backend {
public:
    int initialize_result = 0;
    int setup_result = 0;
    int send_result = 0;
    std::string reply = "<commandResponse><status>SUCCESS</status></commandResponse>";
    std::function<void()> during_send;
    std::atomic<int> last_timeout{0};

    int Initialize() override {
        Record("initialize");
        return initialize_result;
    }
    int Setup(int mode) override {
        Record("setup " + std::to_string(mode));
        return setup_result;
    }
    int DataSend(int kind, const char* url, const char*, char* buffer, std::size_t capacity,
                 int timeout_seconds) override {
        Record("dataSend " + std::to_string(kind) + " " + url + " " + std::to_string(capacity));
        last_timeout = timeout_seconds;
        if (during_send) during_send();
        if (send_result == 0) std::snprintf(buffer, capacity, "%s", reply.c_str());
        return send_result;
    }
    int Destroy() override {
        Record("destroy");
        return 0;
    }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    void Record(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

class ServerSendManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_.reset(new TestRoot);
        MqttIf::SetBackendForTest(nullptr);
        // As the daemon answers the plant settings: a stop through the kill
        // handler.
        SystemSettingHooks::Register(std::make_shared<DaemonSystemSettingHooks>());
        ServerSendCommandRequestCreator::ResetRequestIdForTest();
        cloud_.Start();
        LoadPlant(cloud_.Url());
    }

    void TearDown() override {
        // The send manager's worker first: it may still talk to the cloud.
        TestRoot::ResetSingletons();
        cloud_.Stop();
        MqttIf::SetBackendForTest(nullptr);
        ServerSendCommandRequest::SetDocumentBuildHookForTest(nullptr);
        ServerSendManager::SetResultWaitMarginForTest(ServerSendManager::kResultWaitMargin);
        Clock::Reset();
        root_.reset();
    }

    void LoadPlant(const std::string& url) {
        ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(XmlNode::ParseString(PlantText(url))));
    }

    static ServerSendManager* Manager() { return ServerSendManager::GetInstance(); }

    std::unique_ptr<TestRoot> root_;
    TestCloudServer cloud_;
};

// ---- The success rule, over the real HTTP path ----

TEST_F(ServerSendManagerTest, SuccessRuleOverTheWire) {
    ASSERT_TRUE(LoggerSettingXmlManager::GetInstance()->SetValue("CloudAccessTimeout", "1"));
    const std::string open = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<commandResponse id=\"{id}\">";
    const std::string close = "</commandResponse>";
    // A reply of exactly n bytes that is otherwise a plain SUCCESS.
    const auto sized = [&](std::size_t n) {
        const std::string bare = open + "<status>SUCCESS</status><responseData></responseData>" + close;
        const std::string with_id = Replace(bare, "{id}", "1");
        return Replace(bare, "<responseData></responseData>",
                       "<responseData>" + std::string(n - with_id.size(), 'z') + "</responseData>");
    };
    struct Case {
        const char* name;
        TestCloudServer::Reply reply;
        bool success;
        int code;
    };
    const auto reply = [](const std::string& body, int status = 200, std::chrono::milliseconds delay = 0ms,
                          bool chunked = false) {
        TestCloudServer::Reply r;
        r.body = body;
        r.http_status = status;
        r.delay = delay;
        r.chunked = chunked;
        return r;
    };
    const std::vector<Case> cases = {
        {"exact SUCCESS", reply(open + "<status>SUCCESS</status>" + close), true, 0},
        {"lower case", reply(open + "<status>success</status>" + close), false, 0},
        {"mixed case", reply(open + "<status>Success</status>" + close), false, 0},
        {"blanks around", reply(open + "<status> SUCCESS</status>" + close), false, 0},
        {"FAILURE", reply(open + "<status>FAILURE</status>" + close), false, 0},
        {"first FAILURE then SUCCESS", reply(open + "<status>FAILURE</status><status>SUCCESS</status>" + close),
         false, 0},
        {"first SUCCESS then FAILURE", reply(open + "<status>SUCCESS</status><status>FAILURE</status>" + close),
         true, 0},
        {"no status", reply(open + "<detail/>" + close), false, 0},
        {"other root", reply("<commandRequest><status>SUCCESS</status></commandRequest>"), false, 0},
        {"not XML", reply("SUCCESS"), false, 0},
        {"empty body", reply(""), false, 0},
        {"HTTP 500 with a SUCCESS body", reply(open + "<status>SUCCESS</status>" + close, 500), false, 4},
        {"held past the time-out", reply(open + "<status>SUCCESS</status>" + close, 200, 10000ms), false, 4},
        {"largest reply that fits", reply(sized(MqttIf::kReplyBufferSize - 1)), true, 0},
        {"one byte over the limit", reply(sized(MqttIf::kReplyBufferSize)), false, 4},
        {"one byte over the limit, chunked", reply(sized(MqttIf::kReplyBufferSize), 200, 0ms, true), false, 4},
        {"far over the limit", reply(sized(4 * MqttIf::kReplyBufferSize)), false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerSendCommandRequestCreator::ResetRequestIdForTest();
        cloud_.SetReply("GetDeviceConfigList", c.reply);
        const std::size_t before = cloud_.RequestCount();
        const auto start = std::chrono::steady_clock::now();

        ResultFuture future = Manager()->SendGetDeviceConfigList();
        const ResultPtr result = Wait(future);

        ASSERT_NE(nullptr, result);
        EXPECT_EQ(c.success, result->IsSuccess());
        EXPECT_EQ(c.code, result->GetCode());
        EXPECT_EQ(before + 1, cloud_.RequestCount());
        if (c.code == 0) {
            EXPECT_EQ(Replace(c.reply.body, "{id}", "1"), result->GetReply());
        } else {
            EXPECT_EQ("", result->GetReply());
        }
        // Nothing waits for the held reply: the 1 s limit ends the exchange
        // (a generous bound for a loaded machine).
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5000ms);
    }
}

TEST_F(ServerSendManagerTest, ResponseDataOfTheReplyIsReadable) {
    TestCloudServer::Reply reply;
    reply.body = TestCloudServer::ResponseDocument("{id}", "SUCCESS",
                                                   "<logger loggerId=\"L9\" plantId=\"P9\"><general/></logger>");
    cloud_.SetReply("ReplaceConfig", reply);
    ResultFuture future = Manager()->SendReplaceConfig("P9", "L9", "S9", cloud_.Url("/restore"));
    const ResultPtr result = Wait(future);
    ASSERT_NE(nullptr, result);
    EXPECT_TRUE(result->IsSuccess());
    const std::unique_ptr<XmlNode> logger = result->GetResponseDataByPath("/logger");
    ASSERT_NE(nullptr, logger);
    EXPECT_EQ("L9", logger->GetAttribute("loggerId"));
    EXPECT_EQ(nullptr, result->GetResponseDataByPath("/device"));
    ASSERT_EQ(1u, cloud_.RequestCount());
    EXPECT_EQ("/restore", cloud_.Requests()[0].path);
}

// ---- URLs ----

TEST_F(ServerSendManagerTest, EmptyUrlFailsAtOnceWithoutConnecting) {
    auto backend = std::make_shared<ScriptedBackend>();
    struct Case {
        const char* name;
        std::function<ResultFuture()> send;
    };
    const std::vector<Case> cases = {
        {"plant without serverUrl",
         [this] {
             LoadPlant("");
             return Manager()->SendGetDeviceConfigList();
         }},
        {"no plant settings",
         [] {
             SystemSettingXmlManager::ResetInstanceForTest();
             return Manager()->SendGetUseParticularThreshold();
         }},
        {"ReplaceConfig with an empty url", [] { return Manager()->SendReplaceConfig("P", "L", "S", ""); }},
    };
    for (const bool real_path : {true, false}) {
        MqttIf::SetBackendForTest(real_path ? nullptr : backend);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (real_path ? " (HTTP)" : " (recording layer)"));
            LoadPlant(cloud_.Url());
            ResultFuture future = c.send();
            ASSERT_EQ(std::future_status::ready, future.wait_for(kResultWait));
            const ResultPtr result = future.get();
            EXPECT_FALSE(result->IsSuccess());
            EXPECT_EQ(0, result->GetCode());
            EXPECT_EQ("", result->GetReply());
        }
    }
    EXPECT_EQ(0u, cloud_.RequestCount());
    EXPECT_TRUE(backend->Calls().empty());
}

TEST_F(ServerSendManagerTest, UrlsThatAreNotHttpOrHttpsAreRefusedWithoutConnecting) {
    auto backend = std::make_shared<ScriptedBackend>();
    MqttIf::SetBackendForTest(backend);
    const std::string port = std::to_string(cloud_.Port());
    const std::vector<std::string> urls = {
        "ftp://127.0.0.1:" + port + "/x", "file:///etc/passwd", "127.0.0.1:" + port, "http://", "http:///x",
        "http://127.0.0.1:" + port + "/a b", "gopher://h/",
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        ResultFuture by_command = Manager()->SendReceiveConfigToUrl(url, XmlNode::ParseString("<logger/>"));
        const ResultPtr refused = Wait(by_command);
        ASSERT_NE(nullptr, refused);
        EXPECT_FALSE(refused->IsSuccess());

        LoadPlant(url);  // a received settings file with that address
        ResultFuture by_settings = Manager()->SendGetDeviceConfigList();
        const ResultPtr also_refused = Wait(by_settings);
        ASSERT_NE(nullptr, also_refused);
        EXPECT_FALSE(also_refused->IsSuccess());
        LoadPlant(cloud_.Url());
    }
    EXPECT_TRUE(backend->Calls().empty());
}

TEST_F(ServerSendManagerTest, UrlGivenByACommandReplacesThePlantsAndIsLogged) {
    TestCloudServer other;
    other.Start();
    LogCapture capture;

    ResultFuture to_other = Manager()->SendReceiveConfigToUrl(other.Url("/elsewhere"), XmlNode::ParseString("<logger/>"));
    ResultFuture to_plant = Manager()->SendReceiveConfigToUrl("", XmlNode::ParseString("<logger/>"));
    ResultPtr first = Wait(to_other);
    ResultPtr second = Wait(to_plant);
    const std::string log = capture.Finish();

    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_TRUE(first->IsSuccess());
    EXPECT_TRUE(second->IsSuccess());
    ASSERT_EQ(1u, other.RequestCount());
    EXPECT_EQ("/elsewhere", other.Requests()[0].path);
    EXPECT_EQ("ReceiveConfig", other.Requests()[0].command);
    ASSERT_EQ(1u, cloud_.RequestCount());
    EXPECT_EQ("ReceiveConfig", cloud_.Requests()[0].command);
    EXPECT_EQ(1u, LogCapture::Count(log, "Send URL override. [" + cloud_.Url() + "] -> [" + other.Url("/elsewhere") +
                                             "]"))
        << log;
    EXPECT_EQ(1u, LogCapture::Count(log, "[V] SvrSndCmdRq Send URL [" + other.Url("/elsewhere") + "]")) << log;
    other.Stop();
}

TEST_F(ServerSendManagerTest, PasswordOfAServerUrlNeverReachesTheLog) {
    LogCapture capture;
    const std::string url = "http://user:s3cr3t@" + cloud_.Url().substr(std::string("http://").size());
    ResultFuture future = Manager()->SendReceiveConfigToUrl(url, XmlNode::ParseString("<logger/>"));
    ResultPtr result = Wait(future);
    ResultFuture refused = Manager()->SendReceiveConfigToUrl("ftp://user:s3cr3t@host/x", XmlNode::ParseString("<l/>"));
    Wait(refused);
    const std::string log = capture.Finish();

    ASSERT_NE(nullptr, result);
    EXPECT_TRUE(result->IsSuccess());
    EXPECT_EQ(0u, LogCapture::Count(log, "s3cr3t")) << log;
    EXPECT_EQ(1u, LogCapture::Count(log, "[V] SvrSndCmdRq Send URL [http://user:****@")) << log;
    EXPECT_LE(1u, LogCapture::Count(log, "Invalid send URL. [ftp://user:****@host/x]")) << log;
}

// ---- What each typed send puts on the wire ----

TEST_F(ServerSendManagerTest, EachTypedSendReachesTheCloudWithItsDocument) {
    Clock::Set(Poco::DateTime(2024, 5, 6, 7, 8, 9).timestamp());
    const Poco::Timestamp record_time = Poco::DateTime(2024, 5, 6, 7, 5, 0).timestamp();
    const std::string plant = PlantText(cloud_.Url());
    root_->WriteFile(FileUtil::GetSystemSettingXmlPath(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + plant);
    // Two installed packages of the package list.
    ScopedRecordingProcessRunner runner;
    runner->SetDefaultResult(RecordingProcessRunner::Exited(
        0, "ii  orvfd   1.2.3  amd64  daemon\nii  libfoo  0.9  amd64  lib\nii  other  1  amd64  x\n"));
    root_->WriteFile(LoggerSettingXmlManager::GetInstance()->GetPackageListFilePath(), "orvfd\nlibfoo\n");

    const auto stamp = [&] { return std::unique_ptr<TimeStamp>(new TimeStamp(record_time)); };
    const std::string head = "<commandRequest id=\"{id}\" loggerId=\"L1\" plantId=\"P1\"><command>";
    const std::string summary_head =
        "<requestData><sun_summary_data v=\"1\"><d lid=\"L1\" psid=\"P1\" sn=\"S1\" t=\"20240506070809\">";
    const std::string summary_tail = "</d></sun_summary_data></requestData></commandRequest>";
    struct Case {
        const char* name;
        std::function<ResultFuture()> send;
        std::string expected;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"ReceiveMeasurementData",
         [&] {
             return Manager()->SendReceiveMeasurementData(
                 {std::make_shared<SummaryRecordElement>(1234, "02", -1, 1, "101001", stamp().release())});
         },
         head + "ReceiveMeasurementData</command>" + summary_head +
             "<p sc=\"02\" fs=\"-1\" commonid=\"101001\" t=\"20240506070500\" x=\"1\">1234</p>" + summary_tail,
         "/cloud/api"},
        {"ReceiveError (list)",
         [&] {
             return Manager()->SendReceiveErrorList(
                 {std::make_shared<ErrorRecordElement>("0101", "7", "TimeOut", stamp().release(), "PCS1", "1", 3)});
         },
         head + "ReceiveError</command>" + summary_head +
             "<e physicalid=\"0101\" level=\"7\" t=\"20240506070500\" x=\"3\" devicename=\"PCS1\" "
             "devicenumber=\"1\">TimeOut</e>" +
             summary_tail,
         "/cloud/api"},
        {"ReceiveError (one)",
         [&] { return Manager()->SendReceiveError("0102", "R7", "CRCError", stamp(), "Meter", "2"); },
         head + "ReceiveError</command>" + summary_head +
             "<e physicalid=\"0102\" level=\"R7\" t=\"20240506070500\" x=\"1\" devicename=\"Meter\" "
             "devicenumber=\"2\">CRCError</e>" +
             summary_tail,
         "/cloud/api"},
        {"OutputContactChanged",
         [&] {
             return Manager()->SendOutputContactChanged({std::make_shared<ConnectionRecordElement>(1, 2, stamp(), false)});
         },
         head + "OutputContactChanged</command>" + summary_head +
             "<c index=\"2\" t=\"20240506070500\" down=\"false\">1</c>" + summary_tail,
         "/cloud/api"},
        {"ReceiveConfig", [&] { return Manager()->SendReceiveConfig(); },
         head + "ReceiveConfig</command><requestData>" + plant + "</requestData></commandRequest>", "/cloud/api"},
        {"ReceiveConfig to the plant's url",
         [&] {
             return Manager()->SendReceiveConfigToUrl("", XmlNode::ParseString("<logger loggerId=\"X\"><a>b</a></logger>"));
         },
         head + "ReceiveConfig</command><requestData><logger loggerId=\"X\"><a>b</a></logger></requestData>"
                "</commandRequest>",
         "/cloud/api"},
        {"ReplaceConfig", [&] { return Manager()->SendReplaceConfig("P9", "L9", "S9", cloud_.Url("/replace")); },
         "<commandRequest id=\"{id}\" loggerId=\"L9\" plantId=\"P9\"><command>ReplaceConfig</command><requestData>"
         "<p x=\"1\">P9</p><p x=\"2\">L9</p><p x=\"3\">S9</p></requestData></commandRequest>",
         "/replace"},
        {"RelocateDevice (tree)",
         [&] {
             return Manager()->SendRelocateDevice(XmlNode::ParseString("<devices><device no=\"1\">A</device></devices>"));
         },
         head + "RelocateDevice</command><devices><device no=\"1\">A</device></devices></commandRequest>",
         "/cloud/api"},
        {"RelocateDevice (texts)", [&] { return Manager()->SendRelocateDeviceList({"A", "B"}); },
         head + "RelocateDevice</command><requestData>"
                "<l x=\"1\"><p x=\"1\"></p><p x=\"2\">A</p></l><l x=\"2\"><p x=\"1\"></p><p x=\"2\">B</p></l>"
                "</requestData></commandRequest>",
         "/cloud/api"},
        {"UpdateApplicationResponse", [&] { return Manager()->SendUpdateApplicationResponse("OK", "42", "done"); },
         head + "UpdateApplicationResponse</command><requestData><p x=\"1\" name=\"libfoo\">0.9</p>"
                "<p x=\"2\" name=\"orvfd\">1.2.3</p><status id=\"42\">OK</status><detail>done</detail>"
                "</requestData></commandRequest>",
         "/cloud/api"},
        {"GetUseParticularThreshold", [&] { return Manager()->SendGetUseParticularThreshold(); },
         head + "GetUseParticularThreshold</command><requestData><date>20240506070809</date></requestData>"
                "</commandRequest>",
         "/cloud/api"},
        {"SendLoggerAlertMail",
         [&] {
             return Manager()->SendSendLoggerAlertMail("3", stamp(), "E01", "desc", "PCS1", "Dev1", "2", "Door");
         },
         head + "SendLoggerAlertMail</command><requestData><p x=\"1\">3</p><p x=\"2\">20240506070500</p>"
                "<p x=\"3\">E01</p><p x=\"4\">desc</p><p x=\"5\">PCS1</p><p x=\"6\">Dev1</p><p x=\"7\">2</p>"
                "<p x=\"8\">Door</p></requestData></commandRequest>",
         "/cloud/api"},
        {"GetDeviceConfigList", [&] { return Manager()->SendGetDeviceConfigList(); },
         head + "GetDeviceConfigList</command><requestData/></commandRequest>", "/cloud/api"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ResultFuture future = c.send();
        const ResultPtr result = Wait(future);
        ASSERT_NE(nullptr, result);
        EXPECT_TRUE(result->IsSuccess()) << result->GetReply();
        const auto requests = cloud_.Requests();
        ASSERT_EQ(i + 1, requests.size());
        const TestCloudServer::Received& received = requests.back();
        EXPECT_EQ(c.path, received.path);
        // Ids count from 1, one per request, whatever the command.
        EXPECT_EQ(std::to_string(i + 1), received.id);
        const std::unique_ptr<XmlNode> expected = XmlNode::ParseString(Replace(c.expected, "{id}", received.id));
        const std::unique_ptr<XmlNode> actual = XmlNode::ParseString(received.body);
        ASSERT_NE(nullptr, expected);
        ASSERT_NE(nullptr, actual) << received.body;
        EXPECT_TRUE(SameTree(*expected, *actual)) << received.body;
    }
}

TEST_F(ServerSendManagerTest, SendReceiveConfigWithoutASettingsFileFailsAtOnce) {
    // A missing settings file stops the daemon; here the stop is only counted.
    std::atomic<int> stops{0};
    LoggerManager::SetKillHandlerForTest([&] { ++stops; });
    ResultFuture future = Manager()->SendReceiveConfig();
    LoggerManager::SetKillHandlerForTest(nullptr);
    ASSERT_EQ(std::future_status::ready, future.wait_for(0s));
    EXPECT_FALSE(future.get()->IsSuccess());
    EXPECT_EQ(0u, cloud_.RequestCount());
    EXPECT_EQ(1, stops.load());
}

// ---- Order, one at a time ----

TEST_F(ServerSendManagerTest, RequestsRunOneAtATimeInQueueOrder) {
    TestCloudServer::Reply slow;
    slow.body = TestCloudServer::ResponseDocument("{id}", "SUCCESS");
    slow.delay = 150ms;
    cloud_.SetDefaultReply(slow);

    std::vector<ResultFuture> futures;
    futures.push_back(Manager()->SendGetDeviceConfigList());
    futures.push_back(Manager()->SendGetUseParticularThreshold());
    futures.push_back(Manager()->SendRelocateDeviceList({"A"}));
    futures.push_back(Manager()->SendUpdateApplicationResponse("", "", ""));

    // The results, taken by threads that wait on them.
    std::vector<ResultPtr> results(futures.size());
    std::vector<std::thread> watchers;
    for (std::size_t i = 0; i < futures.size(); ++i) {
        watchers.emplace_back([&, i] {
            if (futures[i].wait_for(kResultWait) == std::future_status::ready) results[i] = futures[i].get();
        });
    }
    for (auto& watcher : watchers) watcher.join();

    const auto requests = cloud_.Requests();
    ASSERT_EQ(4u, requests.size());
    const std::vector<std::string> order = {"GetDeviceConfigList", "GetUseParticularThreshold", "RelocateDevice",
                                            "UpdateApplicationResponse"};
    for (std::size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(order[i], requests[i].command);
        EXPECT_EQ(std::to_string(i + 1), requests[i].id);
        ASSERT_NE(nullptr, results[i]);
        EXPECT_TRUE(results[i]->IsSuccess());
    }
    // The next exchange starts only after this one ended (a watcher's own
    // time would say more about the scheduler than about the worker).
    EXPECT_EQ(1u, cloud_.MaxConcurrent());
}

TEST_F(ServerSendManagerTest, SendsFromManyThreadsAllArriveOneAtATime) {
    const int kThreads = 4;
    const int kPerThread = 4;
    std::vector<std::vector<ResultFuture>> futures(kThreads);
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) futures[t].push_back(Manager()->SendGetDeviceConfigList());
        });
    }
    for (auto& sender : senders) sender.join();
    for (auto& list : futures) {
        for (auto& future : list) {
            const ResultPtr result = Wait(future);
            ASSERT_NE(nullptr, result);
            EXPECT_TRUE(result->IsSuccess());
        }
    }
    const auto requests = cloud_.Requests();
    ASSERT_EQ(static_cast<std::size_t>(kThreads * kPerThread), requests.size());
    std::set<std::string> ids;
    std::set<std::string> expected_ids;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        ids.insert(requests[i].id);
        expected_ids.insert(std::to_string(i + 1));
    }
    EXPECT_EQ(expected_ids, ids);
    EXPECT_EQ(1u, cloud_.MaxConcurrent());
}

// ---- The calls of the messaging layer ----

TEST_F(ServerSendManagerTest, LayerFailuresGiveTheirCodes) {
    const std::string url = cloud_.Url();
    const std::string size = std::to_string(MqttIf::kReplyBufferSize);
    struct Case {
        const char* name;
        int initialize_result;
        int setup_result;
        int send_result;
        int code;
        std::vector<std::string> calls;
        std::vector<std::string> log_lines;
    };
    const std::vector<Case> cases = {
        {"all succeed", 0, 0, 0, 0, {"initialize", "setup 0", "dataSend 1 " + url + " " + size, "destroy"},
         {"[V] SvrSndCmdRq Rcv Msg [<commandResponse><status>SUCCESS</status></commandResponse>]"}},
        {"initialize fails", 2, 0, 0, 1, {"initialize"}, {}},
        {"setup fails", 0, 7, 0, 3, {"initialize", "setup 0", "destroy"}, {"[W] SvrSndCmdRq setup fail. [7]"}},
        {"dataSend fails", 0, 0, 5, 4, {"initialize", "setup 0", "dataSend 1 " + url + " " + size, "destroy"},
         {"[W] SvrSndCmdRq datSnd fail. [5]", "[W] SndRqRt Srv response xml parse err. ["}},
    };
    std::size_t seen = 0;  // Logger.log keeps growing over the cases
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto backend = std::make_shared<ScriptedBackend>();
        backend->initialize_result = c.initialize_result;
        backend->setup_result = c.setup_result;
        backend->send_result = c.send_result;
        MqttIf::SetBackendForTest(backend);
        LogCapture capture;

        ResultFuture future = Manager()->SendGetDeviceConfigList();
        const ResultPtr result = Wait(future);
        const std::string whole = capture.Finish();
        const std::string log = whole.substr(std::min(seen, whole.size()));
        seen = whole.size();

        ASSERT_NE(nullptr, result);
        EXPECT_EQ(c.code, result->GetCode());
        EXPECT_EQ(c.code == 0, result->IsSuccess());
        EXPECT_EQ(c.calls, backend->Calls());
        for (const std::string& line : c.log_lines) EXPECT_EQ(1u, LogCapture::Count(log, line)) << line << "\n" << log;
        EXPECT_EQ(1u, LogCapture::Count(log, "[V] SvrSndCmdRq Send URL [" + url + "]")) << log;
        EXPECT_EQ(1u, LogCapture::Count(log, "[D] SvrSndCmdRq Send Msg [<?xml")) << log;
    }
    EXPECT_EQ(0u, cloud_.RequestCount());
}

TEST_F(ServerSendManagerTest, DebugLineCarriesOnlyTheFirst200Characters) {
    auto backend = std::make_shared<ScriptedBackend>();
    MqttIf::SetBackendForTest(backend);
    LogCapture capture;
    const std::string long_text(500, 'q');
    ResultFuture future = Manager()->SendRelocateDeviceList({long_text});
    ASSERT_NE(nullptr, Wait(future));
    const std::string log = capture.Finish();
    EXPECT_EQ(1u, LogCapture::Count(log, "[V] SvrSndCmdRq Send Msg [")) << log;
    EXPECT_EQ(1u, LogCapture::Count(log, long_text)) << "the full text only in the verbose line";
    const std::string::size_type at = log.find("[D] SvrSndCmdRq Send Msg [");
    ASSERT_NE(std::string::npos, at);
    const std::string::size_type start = at + std::strlen("[D] SvrSndCmdRq Send Msg [");
    const std::string::size_type end = log.find("]\n", start);
    ASSERT_NE(std::string::npos, end);
    EXPECT_EQ(200u, end - start);
}

TEST_F(ServerSendManagerTest, WorkerSurvivesALayerThatThrows) {
    struct Case {
        const char* name;
        std::function<void()> fault;
    };
    const std::vector<Case> cases = {
        {"std exception", [] { throw std::runtime_error("broken layer"); }},
        {"framework exception", [] { throw Poco::IOException("broken layer"); }},
        {"anything", [] { throw 42; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto backend = std::make_shared<ScriptedBackend>();
        backend->during_send = c.fault;
        MqttIf::SetBackendForTest(backend);
        ResultFuture broken = Manager()->SendGetDeviceConfigList();
        const ResultPtr failed = Wait(broken);
        ASSERT_NE(nullptr, failed);
        EXPECT_FALSE(failed->IsSuccess());
        EXPECT_EQ(SendRequestResult::kCodeNotRun, failed->GetCode());
        // destroy still ends the exchange.
        ASSERT_FALSE(backend->Calls().empty());
        EXPECT_EQ("destroy", backend->Calls().back());

        MqttIf::SetBackendForTest(nullptr);
        ResultFuture next = Manager()->SendGetDeviceConfigList();
        const ResultPtr ok = Wait(next);
        ASSERT_NE(nullptr, ok);
        EXPECT_TRUE(ok->IsSuccess());
    }
}

// ---- Time-outs ----

struct TimedResult {
    ResultPtr result;
    std::chrono::steady_clock::duration elapsed;
};

// Queues `count` requests and waits with WaitResult for the last one.
TimedResult WaitForLastOf(int count) {
    std::vector<ResultFuture> futures;
    for (int i = 0; i < count; ++i) futures.push_back(ServerSendManager::GetInstance()->SendGetDeviceConfigList());
    const auto start = std::chrono::steady_clock::now();
    TimedResult timed;
    timed.result = ServerSendManager::WaitResult(futures.back());
    timed.elapsed = std::chrono::steady_clock::now() - start;
    return timed;
}

TEST_F(ServerSendManagerTest, CloudAccessTimeoutBoundsEachExchange) {
    struct Case {
        const char* setting;  // nullptr: not set
        int expected;
    };
    const std::vector<Case> cases = {{nullptr, 20}, {"7", 7}, {"1", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting == nullptr ? "default" : c.setting);
        if (c.setting != nullptr) {
            ASSERT_TRUE(LoggerSettingXmlManager::GetInstance()->SetValue("CloudAccessTimeout", c.setting));
        }
        auto backend = std::make_shared<ScriptedBackend>();
        MqttIf::SetBackendForTest(backend);
        ResultFuture future = Manager()->SendGetDeviceConfigList();
        ASSERT_NE(nullptr, Wait(future));
        EXPECT_EQ(c.expected, backend->last_timeout.load());
        EXPECT_EQ(std::chrono::seconds(c.expected) + ServerSendManager::kResultWaitMargin,
                  ServerSendManager::ResultWaitWindow());
    }
}

TEST_F(ServerSendManagerTest, ServerTricklingItsReplyHoldsTheWorkerNoLongerThanTheTimeout) {
    ASSERT_TRUE(LoggerSettingXmlManager::GetInstance()->SetValue("CloudAccessTimeout", "1"));
    TestCloudServer::Reply trickled;
    trickled.body = TestCloudServer::ResponseDocument("{id}", "SUCCESS");
    trickled.header_byte_pause = 200ms;
    cloud_.SetReply("GetDeviceConfigList", trickled);

    const auto start = std::chrono::steady_clock::now();
    ResultFuture slow = Manager()->SendGetDeviceConfigList();
    ResultFuture next = Manager()->SendGetUseParticularThreshold();
    const ResultPtr failed = ServerSendManager::WaitResult(slow);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const ResultPtr ok = ServerSendManager::WaitResult(next);

    ASSERT_NE(nullptr, failed);
    EXPECT_FALSE(failed->IsSuccess());
    EXPECT_EQ(SendRequestResult::kCodeDataSendFailed, failed->GetCode());
    EXPECT_LT(elapsed, 5s);
    ASSERT_NE(nullptr, ok);
    EXPECT_TRUE(ok->IsSuccess());
}

// A server that never answers ends its exchange at the time-out; a layer
// that hangs despite it keeps the worker still, and the waiter gives up.
TEST_F(ServerSendManagerTest, WaitResultFailsWithinItsBoundWhenNoAnswerComes) {
    ASSERT_TRUE(LoggerSettingXmlManager::GetInstance()->SetValue("CloudAccessTimeout", "1"));
    // A window of 2 s instead of 6: the hanging layer is given up sooner,
    // while an exchange that ends at its 1 s time-out still fits.
    ServerSendManager::SetResultWaitMarginForTest(std::chrono::milliseconds(1000));
    const auto window = ServerSendManager::ResultWaitWindow();
    struct Case {
        const char* name;
        bool hanging_layer;
        int code;
    };
    const std::vector<Case> cases = {
        {"server never answers", false, SendRequestResult::kCodeDataSendFailed},
        {"layer hangs, two requests ahead", true, SendRequestResult::kCodeWaitTimeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerSendManager::ResetInstanceForTest();
        std::mutex mutex;
        std::condition_variable released_cv;
        bool released = false;
        TestCloudServer::Reply silent;
        silent.body = TestCloudServer::ResponseDocument("{id}", "SUCCESS");
        silent.delay = 60s;  // cut short by Stop
        cloud_.SetDefaultReply(silent);
        auto backend = std::make_shared<ScriptedBackend>();
        backend->during_send = [&] {
            std::unique_lock<std::mutex> lock(mutex);
            released_cv.wait_for(lock, 4 * window, [&] { return released; });
        };
        MqttIf::SetBackendForTest(c.hanging_layer ? backend : nullptr);

        const TimedResult timed = WaitForLastOf(3);
        const ResultPtr& result = timed.result;
        const auto elapsed = timed.elapsed;

        ASSERT_NE(nullptr, result);
        EXPECT_FALSE(result->IsSuccess());
        EXPECT_EQ(c.code, result->GetCode());
        EXPECT_LT(elapsed, 5 * window);
        if (c.hanging_layer) {
            EXPECT_GE(elapsed, window);
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
        }
        released_cv.notify_all();
        ServerSendManager::ResetInstanceForTest();
    }
}

// Building the document is the daemon's work: a build longer than a whole
// window does not make the waiter give up on the server.
TEST_F(ServerSendManagerTest, WaitResultCountsFromTheStartOfTheExchangeNotTheDocumentBuild) {
    ASSERT_TRUE(LoggerSettingXmlManager::GetInstance()->SetValue("CloudAccessTimeout", "1"));
    ServerSendManager::SetResultWaitMarginForTest(std::chrono::milliseconds(200));
    const auto window = ServerSendManager::ResultWaitWindow();
    struct Case {
        const char* name;
        std::chrono::milliseconds build;
    };
    const std::vector<Case> cases = {
        {"quick build", 0ms},
        {"build of two windows", std::chrono::duration_cast<std::chrono::milliseconds>(2 * window)},
        {"build of three windows", std::chrono::duration_cast<std::chrono::milliseconds>(3 * window)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerSendCommandRequest::SetDocumentBuildHookForTest([&c] { std::this_thread::sleep_for(c.build); });
        ResultFuture future = Manager()->SendGetDeviceConfigList();
        const ResultPtr result = ServerSendManager::WaitResult(future);
        ServerSendCommandRequest::SetDocumentBuildHookForTest(nullptr);
        ASSERT_NE(nullptr, result);
        EXPECT_TRUE(result->IsSuccess()) << result->GetCode();
    }
}

// Each exchange ahead ends well within its bound, all of them together take
// longer than one: the waiter keeps waiting while the queue moves.
TEST_F(ServerSendManagerTest, WaitResultWaitsOutAQueueThatKeepsMoving) {
    // A window of 2.2 s: four exchanges of 1 s each (half their time-out)
    // take longer than one window.
    ASSERT_TRUE(LoggerSettingXmlManager::GetInstance()->SetValue("CloudAccessTimeout", "2"));
    ServerSendManager::SetResultWaitMarginForTest(std::chrono::milliseconds(200));
    const auto window = ServerSendManager::ResultWaitWindow();
    TestCloudServer::Reply slow;
    slow.body = TestCloudServer::ResponseDocument("{id}", "SUCCESS");
    slow.delay = 1000ms;
    cloud_.SetDefaultReply(slow);

    const TimedResult timed = WaitForLastOf(4);

    ASSERT_NE(nullptr, timed.result);
    EXPECT_TRUE(timed.result->IsSuccess());
    EXPECT_GT(timed.elapsed, window);
    EXPECT_EQ(4u, cloud_.RequestCount());
}

TEST_F(ServerSendManagerTest, WaitResultAnswersAtOnceWhenThereIsNothingToWaitFor) {
    ResultFuture none;
    const ResultPtr invalid = ServerSendManager::WaitResult(none);
    ASSERT_NE(nullptr, invalid);
    EXPECT_FALSE(invalid->IsSuccess());
    EXPECT_EQ(SendRequestResult::kCodeWaitTimeout, invalid->GetCode());

    ResultFuture done = Manager()->SendGetDeviceConfigList();
    ASSERT_EQ(std::future_status::ready, done.wait_for(kResultWait));
    const ResultPtr ready = ServerSendManager::WaitResult(done);
    ASSERT_NE(nullptr, ready);
    EXPECT_TRUE(ready->IsSuccess());
    EXPECT_FALSE(done.valid());

    // The worker waiting for a request queued behind its own would wait for
    // itself; it is answered at once.
    // The request queued behind runs after this test's checks: what the
    // backend reaches is shared, not on this stack.
    auto backend = std::make_shared<ScriptedBackend>();
    auto first = std::make_shared<std::atomic<bool>>(true);
    auto on_worker = std::make_shared<std::promise<std::pair<int, std::chrono::steady_clock::duration>>>();
    backend->during_send = [first, on_worker] {
        if (!first->exchange(false)) return;
        ResultFuture behind = Manager()->SendGetDeviceConfigList();
        const auto start = std::chrono::steady_clock::now();
        const ResultPtr result = ServerSendManager::WaitResult(behind);
        on_worker->set_value({result ? result->GetCode() : 0, std::chrono::steady_clock::now() - start});
    };
    MqttIf::SetBackendForTest(backend);
    ResultFuture outer = Manager()->SendGetDeviceConfigList();
    auto answer = on_worker->get_future();
    ASSERT_EQ(std::future_status::ready, answer.wait_for(kResultWait));
    const auto seen = answer.get();
    EXPECT_EQ(SendRequestResult::kCodeWaitTimeout, seen.first);
    EXPECT_LT(seen.second, 1s);
    ASSERT_NE(nullptr, Wait(outer));
}

// ---- Lifetime ----

TEST_F(ServerSendManagerTest, ARequestNeverRunStillAnswersItsFuture) {
    ServerSendCommandRequest* request = ServerSendCommandRequestCreator::CreateGetDeviceConfigList();
    ASSERT_NE(nullptr, request);
    EXPECT_EQ(cloud_.Url(), request->GetUrl());
    EXPECT_NE(std::string::npos, request->GetMessage().find("<command>GetDeviceConfigList</command>"));
    ResultFuture future = request->GetFuture();
    request->release();
    ASSERT_EQ(std::future_status::ready, future.wait_for(0s));
    const ResultPtr result = future.get();
    EXPECT_FALSE(result->IsSuccess());
    EXPECT_EQ(SendRequestResult::kCodeNotRun, result->GetCode());
}

TEST_F(ServerSendManagerTest, SendWithoutARequestOrWithItsFutureTakenAnswersAtOnce) {
    ResultFuture none = Manager()->Send(nullptr);
    ASSERT_EQ(std::future_status::ready, none.wait_for(0s));
    EXPECT_FALSE(none.get()->IsSuccess());

    ServerSendCommandRequest* request = ServerSendCommandRequestCreator::CreateGetDeviceConfigList();
    ResultFuture taken = request->GetFuture();
    ResultFuture refused = Manager()->Send(request);
    ASSERT_EQ(std::future_status::ready, refused.wait_for(0s));
    EXPECT_FALSE(refused.get()->IsSuccess());
    ASSERT_EQ(std::future_status::ready, taken.wait_for(kResultWait));
    EXPECT_FALSE(taken.get()->IsSuccess());
    EXPECT_EQ(0u, cloud_.RequestCount());
}

TEST_F(ServerSendManagerTest, ResetWhileBusyAnswersEveryFuture) {
    auto backend = std::make_shared<ScriptedBackend>();
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    std::atomic<bool> in_send{false};
    backend->during_send = [&] {
        in_send = true;
        std::unique_lock<std::mutex> lock(mutex);
        released_cv.wait_for(lock, kResultWait, [&] { return released; });
    };
    MqttIf::SetBackendForTest(backend);

    std::vector<ResultFuture> futures;
    for (int i = 0; i < 3; ++i) futures.push_back(Manager()->SendGetDeviceConfigList());
    ASSERT_TRUE(WaitFor([&] { return in_send.load(); }, 10s));

    std::thread reset([] { ServerSendManager::ResetInstanceForTest(); });
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    released_cv.notify_all();
    reset.join();

    // The running exchange completes; the rest either ran or were dropped,
    // and each future has its answer.
    ASSERT_EQ(std::future_status::ready, futures[0].wait_for(0s));
    EXPECT_TRUE(futures[0].get()->IsSuccess());
    for (std::size_t i = 1; i < futures.size(); ++i) {
        ASSERT_EQ(std::future_status::ready, futures[i].wait_for(0s));
        const ResultPtr result = futures[i].get();
        if (!result->IsSuccess()) {
            EXPECT_EQ(SendRequestResult::kCodeNotRun, result->GetCode());
        }
    }
}

// ---- Stop ----

// The logger stops while the cloud holds an exchange without answering and
// more sends wait in the queue: every waiter has its answer at once ("not
// run"), the worker is joined, and nothing reaches the cloud after the stop.
TEST_F(ServerSendManagerTest, StopAnswersEverySendAtOnceAndSendsNothingAfter) {
    // A time-out far beyond the bounds below: only the stop can end it.
    ASSERT_TRUE(LoggerSettingXmlManager::GetInstance()->SetValue("CloudAccessTimeout", "120"));
    TestCloudServer::Reply held;
    held.body = TestCloudServer::ResponseDocument("{id}", "SUCCESS");
    held.held = true;
    cloud_.SetDefaultReply(held);

    std::vector<ResultFuture> futures;
    for (int i = 0; i < 3; ++i) futures.push_back(Manager()->SendGetDeviceConfigList());
    ASSERT_TRUE(cloud_.WaitForRequests(1, kResultWait));
    // A caller already waits for the last of them.
    auto waiting = std::async(std::launch::async, [&futures] {
        const auto start = std::chrono::steady_clock::now();
        const ResultPtr result = ServerSendManager::WaitResult(futures.back());
        return std::make_pair(result, std::chrono::steady_clock::now() - start);
    });

    const auto start = std::chrono::steady_clock::now();
    Manager()->Stop();
    const auto stop_took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(std::future_status::ready, waiting.wait_for(kResultWait));
    const auto waited = waiting.get();

    // At once, not at the 120 s time-out: bounded generously.
    EXPECT_LT(stop_took, 5s);
    EXPECT_TRUE(Manager()->IsStopped());
    ASSERT_NE(nullptr, waited.first);
    EXPECT_FALSE(waited.first->IsSuccess());
    EXPECT_EQ(SendRequestResult::kCodeNotRun, waited.first->GetCode());
    for (std::size_t i = 0; i + 1 < futures.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(std::future_status::ready, futures[i].wait_for(0s));
        const ResultPtr result = futures[i].get();
        EXPECT_FALSE(result->IsSuccess());
        EXPECT_EQ(SendRequestResult::kCodeNotRun, result->GetCode());
    }

    // Later sends are answered at once and go nowhere.
    ResultFuture late = Manager()->SendGetUseParticularThreshold();
    ASSERT_EQ(std::future_status::ready, late.wait_for(0s));
    EXPECT_EQ(SendRequestResult::kCodeNotRun, late.get()->GetCode());
    cloud_.ReleaseHeld();
    EXPECT_EQ(1u, cloud_.RequestCount());
    // A second stop changes nothing.
    Manager()->Stop();
}

// The summary upload after the stop: a request posts nothing, one that was
// registered after the stop is stopped too, and an upload cut by the stop
// keeps nothing for a resend: no retry comes, the rows stay for the next
// start.
TEST_F(ServerSendManagerTest, AfterTheStopNoSummaryUploadOrResendStarts) {
    ASSERT_TRUE(LoggerSettingXmlManager::GetInstance()->SetValue("CloudAccessTimeout", "120"));
    TestCloudServer::Reply held;
    held.body = TestCloudServer::ResponseDocument("{id}", "SUCCESS");
    held.held = true;
    cloud_.SetReply("ReceiveLog", held);
    auto upload = std::make_shared<SendSummaryLogController>();
    upload->SetRetryDelayForTest(50);
    Manager()->SetSummaryUploadHook(upload);

    // An upload runs (as its work item runs it) and the cloud holds it.
    std::thread uploading([upload] { upload->SendSummaryLog(); });
    ASSERT_TRUE(cloud_.WaitForRequests(1, kResultWait));
    ASSERT_TRUE(upload->IsSending());
    Manager()->Stop();
    uploading.join();

    EXPECT_TRUE(upload->IsStopped());
    EXPECT_FALSE(upload->IsSending());
    EXPECT_FALSE(upload->IsLastSendFailed());
    EXPECT_EQ(0u, upload->KeptRowCountForTest());
    upload->RequestSendSummaryLog();
    EXPECT_FALSE(upload->IsRequested());
    // The retry would have come after 50 ms; none comes within many times that.
    EXPECT_FALSE(WaitFor([&] { return cloud_.RequestCount() > 1; }, 1000ms));

    auto later = std::make_shared<SendSummaryLogController>();
    Manager()->SetSummaryUploadHook(later);
    EXPECT_TRUE(later->IsStopped());
    cloud_.ReleaseHeld();
    EXPECT_EQ(1u, cloud_.RequestCount());
}

// ---- Summary upload forwarding ----

TEST_F(ServerSendManagerTest, SummaryCallsForwardToTheRegisteredUpload) {
    EXPECT_FALSE(Manager()->IsSendingSummaryLog());
    Manager()->RequestSendSummaryLog();  // nothing there: no effect

    class Upload : public SummaryUploadHook {
    public:
        void RequestSendSummaryLog() override { ++requests; }
        bool IsSendingSummaryLog() override { return sending; }
        std::atomic<int> requests{0};
        std::atomic<bool> sending{false};
    };
    auto upload = std::make_shared<Upload>();
    Manager()->SetSummaryUploadHook(upload);
    Manager()->RequestSendSummaryLog();
    Manager()->RequestSendSummaryLog();
    EXPECT_EQ(2, upload->requests.load());
    EXPECT_FALSE(Manager()->IsSendingSummaryLog());
    upload->sending = true;
    EXPECT_TRUE(Manager()->IsSendingSummaryLog());

    Manager()->SetSummaryUploadHook(nullptr);
    EXPECT_FALSE(Manager()->IsSendingSummaryLog());
    Manager()->RequestSendSummaryLog();
    EXPECT_EQ(2, upload->requests.load());
}

}  // namespace
}  // namespace orvf
