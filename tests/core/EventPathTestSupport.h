#pragma once

// The event path under test: a temporary root with real status-log files,
// the test cloud on loopback, plant settings in cloud-connection state with
// two devices on channel 1 (0101 PCS-1 of type PCS, 0102 MET-1) and an alert
// section the test chooses, the logger manager's request channel, and the
// settable clock fixed at a known time.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/LoggerManager.h"
#include "database/StatusLogDataBase.h"
#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/Request.h"
#include "foundation/TimeStamp.h"
#include "foundation/XmlNode.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/VaildTimeManager.h"
#include "support/TestCloudServer.h"
#include "support/TestRoot.h"
#include "support/WaitFor.h"

namespace orvf {
namespace event_test {

using namespace std::chrono_literals;

// The time every test of the event path starts at (UTC).
inline const std::string kNow = "2024-05-01 10:00:00";

// An alert entry: level, mail mode, cloud flag.
inline std::string AlertEntry(const std::string& level, int mail_mode, int cloud_flag) {
    return "<alertLevelList level=\"" + level + "\"><disableOutsideErrorValidTime>" + std::to_string(mail_mode) +
           "</disableOutsideErrorValidTime><isEnableNotifyAlert>" + std::to_string(cloud_flag) +
           "</isEnableNotifyAlert></alertLevelList>";
}

inline std::string Address(int no, const std::string& name, const std::string& type) {
    return "<address no=\"" + std::to_string(no) + "\"><deviceId>" + std::to_string(no) + "</deviceId><deviceName>" +
           name + "</deviceName><errorWaitingTime>60</errorWaitingTime><type>" + type +
           "</type><manufacturer>Sample</manufacturer><model>M</model><deviceSettingFile>F</deviceSettingFile>"
           "<databit>8</databit><stopbit>1</stopbit><parity>0</parity><comInterval>0</comInterval>"
           "<comEnabled>1</comEnabled></address>";
}

// Plant settings; logger_id empty leaves the plant unregistered (so not in
// cloud-connection state); alert empty leaves the alert section out.
inline std::string PlantText(const std::string& url, const std::string& alert, const std::string& logger_id = "L1") {
    return "<logger loggerId=\"" + logger_id + "\" plantId=\"P1\" serial=\"S1\"><general><serverUrl>" + url +
           "</serverUrl><cloudCooperation>1</cloudCooperation></general><channelList maxDeviceId=\"2\">"
           "<channel no=\"1\"><baudRate>3</baudRate><receptionInterval>60</receptionInterval><addressList>" +
           Address(1, "PCS-1", "PCS") + Address(2, "MET-1", "ElectricityMeter") +
           "</addressList></channel></channelList>" + (alert.empty() ? "" : "<alert>" + alert + "</alert>") +
           "</logger>";
}

// The elements of that name anywhere in a received request.
inline std::vector<const XmlNode*> ElementsNamed(const XmlNode& node, const std::string& name) {
    std::vector<const XmlNode*> found;
    std::vector<const XmlNode*> stack{&node};
    while (!stack.empty()) {
        const XmlNode* current = stack.back();
        stack.pop_back();
        if (current->name_ == name) found.push_back(current);
        for (auto it = current->children_->rbegin(); it != current->children_->rend(); ++it) stack.push_back(it->get());
    }
    // Document order.
    return found;
}

inline std::string Attribute(const XmlNode* node, const std::string& name) { return node->GetAttribute(name); }

// The eight texts of a "SendLoggerAlertMail" request: level, time, code,
// description, PCS name, device name, contact number, contact name.
inline std::vector<std::string> MailTexts(const TestCloudServer::Received& request) {
    std::vector<std::string> texts;
    const std::unique_ptr<XmlNode> tree = XmlNode::ParseString(request.body);
    if (!tree) return texts;
    for (const XmlNode* p : ElementsNamed(*tree, "p")) texts.push_back(p->value_);
    return texts;
}

// Every row of the status log between the two times, sent or not.
inline std::vector<StatusLogData> Rows(const std::string& from = "2024-04-01 00:00:00",
                                       const std::string& to = "2024-05-31 23:59:59") {
    return StatusLogDataBase::GetInstance()->GetDatFromDateAndLogLevel(
        *TimeStamp::ParseDateTime(from), *TimeStamp::ParseDateTime(to),
        {"1", "2", "3", "R", "S", "7", "R7", "8", "R8", "9", "R9"});
}

// A work item that holds the request channel's worker until released, so a
// test can look at what an event did before its sends run.
class Gate {
public:
    Gate() : state_(std::make_shared<State>()) {}
    ~Gate() { Open(); }
    // Queues the item that blocks the worker.
    void Close() { LoggerManager::GetInstance()->PushRequest(new Blocker(state_)); }
    void Open() {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->open = true;
        }
        state_->cv.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = false;
    };
    class Blocker : public Request {
    public:
        explicit Blocker(std::shared_ptr<State> state) : state_(std::move(state)) {}
        void Execute() override {
            std::unique_lock<std::mutex> lock(state_->mutex);
            state_->cv.wait(lock, [this] { return state_->open; });
        }

    private:
        std::shared_ptr<State> state_;
    };
    std::shared_ptr<State> state_;
};

// Waits until every work item queued before it has run.
inline bool DrainRequests(std::chrono::milliseconds timeout = 60s) {
    struct Done {
        std::mutex mutex;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    class Marker : public Request {
    public:
        explicit Marker(std::shared_ptr<Done> done) : done_(std::move(done)) {}
        void Execute() override {
            std::lock_guard<std::mutex> lock(done_->mutex);
            done_->done = true;
        }

    private:
        std::shared_ptr<Done> done_;
    };
    LoggerManager::GetInstance()->PushRequest(new Marker(done));
    return WaitFor(
        [&] {
            std::lock_guard<std::mutex> lock(done->mutex);
            return done->done;
        },
        timeout);
}

class EventPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::make_unique<TestRoot>();
        Clock::Set(TimeStamp::ParseDateTime(kNow)->GetTimestamp());
        LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "0");
        // An unanswered exchange gives up after a second.
        LoggerSettingXmlManager::GetInstance()->SetValue("CloudAccessTimeout", "1");
        cloud_.Start();
        LoadPlant(AlertEntry("1", 0, 1));
        LoggerManager::GetInstance();
    }

    void TearDown() override {
        // What the events queued runs out first: a send finishing while the
        // singletons go would mark its rows in a status log already gone
        // (it is built after the logger manager, so it goes first).
        DrainRequests();
        // Then the workers: they may still talk to the cloud.
        TestRoot::ResetSingletons();
        cloud_.Stop();
        Clock::Reset();
        root_.reset();
    }

    void LoadPlant(const std::string& alert, const std::string& logger_id = "L1") {
        ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(
            XmlNode::ParseString(PlantText(cloud_.Url(), alert, logger_id))));
    }

    // The error window: closed (no hour counts) or none (every hour counts).
    static void SetErrorWindowClosed(bool closed) {
        VaildTimeManager::GetInstance()->SetErrorWindow(closed ? std::make_unique<ValidTimeWindow>() : nullptr);
    }

    std::vector<TestCloudServer::Received> Requests(const std::string& command) const {
        std::vector<TestCloudServer::Received> found;
        for (const auto& request : cloud_.Requests()) {
            if (request.command == command) found.push_back(request);
        }
        return found;
    }

    // The error elements of the "ReceiveError" requests, in order.
    std::vector<std::unique_ptr<XmlNode>> ErrorTrees() const {
        std::vector<std::unique_ptr<XmlNode>> trees;
        for (const auto& request : Requests("ReceiveError")) trees.push_back(XmlNode::ParseString(request.body));
        return trees;
    }

    // The records (elements of the tag) of the one request of the command;
    // the parsed request stays with the fixture until the test ends.
    std::vector<const XmlNode*> OnlyRequestRecords(const std::string& command, const std::string& tag) {
        const auto requests = Requests(command);
        EXPECT_EQ(requests.size(), 1u) << command;
        if (requests.empty()) return {};
        parsed_.push_back(XmlNode::ParseString(requests[0].body));
        if (!parsed_.back()) return {};
        return ElementsNamed(*parsed_.back(), tag);
    }

    static void ReplyStatus(TestCloudServer& cloud, const std::string& command, const std::string& status) {
        TestCloudServer::Reply reply;
        reply.body = TestCloudServer::ResponseDocument("{id}", status);
        cloud.SetReply(command, reply);
    }

    // Held past the one-second time-out: no answer.
    static void ReplyNothing(TestCloudServer& cloud, const std::string& command) {
        TestCloudServer::Reply reply;
        reply.body = TestCloudServer::ResponseDocument("{id}", "SUCCESS");
        reply.delay = 3s;
        cloud.SetReply(command, reply);
    }

    std::unique_ptr<TestRoot> root_;
    TestCloudServer cloud_;
    std::vector<std::unique_ptr<XmlNode>> parsed_;
};

}  // namespace event_test
}  // namespace orvf
