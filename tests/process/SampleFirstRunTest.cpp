// A newcomer's first run: tools/run_sample.sh as the README gives it, on the
// built programs, and the test cloud it runs. The script makes a fresh root
// like a box that booted normally, so the first start raises no alarm; the
// output control applies the simulated output-control daemon's schedule to
// both PCSs, whose writes the simulated communication daemon logs; the
// terminal shows the banner and the daemon's lines at Info level and above,
// once each, and the banner again at the end. The test cloud, restarted on
// the same record folder, numbers on after what it recorded.

#include "process/DaemonProcessSupport.h"

#include <gtest/gtest.h>

#include <Poco/File.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace orvf::process_test;
using std::chrono::milliseconds;

// A sanitizer build's start on a loaded machine: the peers, the daemon's
// start-up and its logging start.
constexpr milliseconds kStartTimeout{60000};
// The first rate write: the logging start asks the output-control daemon for
// the targets, and each PCS's next poll (every 10 s) writes its rate; the
// expected time is a few seconds after the start.
constexpr milliseconds kRateTimeout{120000};
// The script stops the daemon (its own bound is 60 s) and then the peers.
constexpr milliseconds kScriptStopTimeout{180000};

std::string BuildDir() {
    const std::string daemon = OrvfdPath();
    return daemon.substr(0, daemon.rfind('/'));
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int CountContaining(const std::string& text, const std::string& part) {
    int count = 0;
    for (const std::string& line : Lines(text)) {
        if (line.find(part) != std::string::npos) ++count;
    }
    return count;
}

// The register values the simulated communication daemon logged as written
// to the device at that channel and address.
std::vector<int> LoggedWrites(const std::string& exchange_log, int channel, int address, const std::string& reg) {
    std::vector<int> values;
    const std::regex slot("\\{\"address\":" + std::to_string(address) + ",[^{}]*\"writes\":\\[([^\\]]*)\\]");
    const std::regex write("\\{\"register\":\"" + reg + "\",\"value\":([0-9]+)\\}");
    for (const std::string& line : Lines(exchange_log)) {
        if (line.find("\"channel\":" + std::to_string(channel) + ",") == std::string::npos) continue;
        for (std::sregex_iterator it(line.begin(), line.end(), slot), end; it != end; ++it) {
            const std::string writes = (*it)[1];
            for (std::sregex_iterator w(writes.begin(), writes.end(), write); w != end; ++w) {
                values.push_back(std::atoi((*w)[1].str().c_str()));
            }
        }
    }
    return values;
}

// The script in a session of its own: a test that fails half-way asks it to
// stop (it stops what it started), and ends the whole group only when it
// does not.
class RunningScript {
public:
    RunningScript(const DaemonRoot& root, const std::vector<std::string>& arguments) : root_(root) {
        StartOptions options;
        options.wrapper = {"setsid"};
        options.arguments = arguments;
        error_ = process_.Start("/bin/sh", root, options);
    }
    ~RunningScript() {
        if (process_.Pid() <= 0 || process_.HasExited()) return;
        process_.Signal(SIGTERM);
        if (!process_.WaitExit(kScriptStopTimeout)) ::kill(-process_.Pid(), SIGKILL);
    }

    const std::string& Error() const { return error_; }
    DaemonProcess& Process() { return process_; }
    std::string Terminal() const { return root_.Stdout(); }

private:
    const DaemonRoot& root_;
    DaemonProcess process_;
    std::string error_;
};

TEST(SampleFirstRunTest, AFreshSampleStartsWithoutAlarmShowsItsBannerAndItsPcsTakeTheScheduledRate) {
    const std::string build = BuildDir();
    for (const char* program : {"orvfd", "tools/orvfcd_sim", "tools/test_cloud", "tools/orvf_board_sim",
                                "tools/pvocd_sim"}) {
        if (!IsExecutable(build + "/" + program)) GTEST_SKIP() << "not built: " << build << "/" << program;
    }
    if (!IsExecutable("/usr/bin/sqlite3")) GTEST_SKIP() << "the script needs the sqlite3 program";

    DaemonRoot scratch;  // the script's terminal output; the script makes its own root
    ASSERT_FALSE(scratch.Path().empty());
    ::setenv("SAMPLE_ECHONET", "0", 1);
    RunningScript script(scratch, {std::string(ORVF_SOURCE_DIR) + "/tools/run_sample.sh", build});
    ASSERT_EQ("", script.Error());

    std::string root;
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::smatch found;
            const std::string terminal = script.Terminal();
            if (!std::regex_search(terminal, found, std::regex("Sample root: +(/tmp/orvfsample\\.[A-Za-z0-9]+)"))) {
                return false;
            }
            root = found[1];
            return true;
        },
        kStartTimeout))
        << "no banner; the script printed:\n"
        << script.Terminal();
    struct RemoveRoot {
        const std::string& path;
        ~RemoveRoot() {
            try {
                if (!path.empty()) Poco::File(path).remove(true);
            } catch (...) {
            }
        }
    } remove_root{root};
    const std::string logger_log = root + "/media/sdcard/marulahome/Log/Logger.log";
    const std::string exchange_log = root + "/orvfcd/exchanges.jsonl";
    const auto diagnostics = [&] {
        const std::string log = ReadWholeFile(root + "/orvfd.out");
        return "\n--- terminal:\n" + script.Terminal() + "\n--- orvfd.out (last 6000 bytes):\n" +
               log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
    };

    // Each PCS takes a rate of the schedule (60, 30, 60, 100 % two minutes
    // each from the start; 60 % unless the machine was slow): the RS-485 PCS
    // in tenths of a percent, the LAN PCS in percent.
    std::vector<int> pcs1;
    std::vector<int> pcs2;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::string log = ReadWholeFile(exchange_log);
            pcs1 = LoggedWrites(log, 1, 1, "0x0300");
            pcs2 = LoggedWrites(log, 2, 1, "0x1201");
            return !pcs1.empty() && !pcs2.empty();
        },
        kRateTimeout))
        << "no rate reached both PCSs" << diagnostics();
    const std::set<int> scheduled = {60, 30, 100};
    EXPECT_EQ(1u, scheduled.count(pcs1.front() / 10)) << pcs1.front();
    EXPECT_EQ(0, pcs1.front() % 10) << pcs1.front();
    EXPECT_EQ(1u, scheduled.count(pcs2.front())) << pcs2.front();

    // The start read the boot-status file the script left (and removed it)
    // and raised nothing: no abnormal restart, no error or alert mail sent.
    const std::string log = ReadWholeFile(logger_log);
    EXPECT_EQ(1, CountContaining(log, "LMgr Chk is N start.")) << diagnostics();
    EXPECT_FALSE(Poco::File(root + "/var/tmp/logger_reboot").exists());
    EXPECT_EQ(0, CountContaining(log, "Detect abnormal rstart.")) << diagnostics();
    EXPECT_EQ(0, CountContaining(log, "ErrMgr")) << "an event was raised" << diagnostics();
    const std::string cloud = ReadWholeFile(root + "/cloud/test_cloud.log");
    EXPECT_EQ(0, CountContaining(cloud, "command[ReceiveError]")) << cloud;
    EXPECT_EQ(0, CountContaining(cloud, "command[AlertMailSendForLogger]")) << cloud;

    // The terminal: the banner, then the daemon's Info lines and above,
    // each once and without the log file's name in front.
    std::string terminal = script.Terminal();
    EXPECT_EQ(1, CountContaining(terminal, "Sample root:"));
    EXPECT_EQ(1, CountContaining(terminal, "Log files:"));
    EXPECT_EQ(1, CountContaining(terminal, "LMgr Start AppVer:")) << terminal;
    EXPECT_EQ(0, CountContaining(terminal, "] [D] ")) << terminal;
    EXPECT_EQ(0, CountContaining(terminal, "] [V] ")) << terminal;
    EXPECT_EQ(0, CountContaining(terminal, "Logger.log ")) << terminal;
    EXPECT_GT(CountContaining(ReadWholeFile(root + "/orvfd.out"), "] [D] "), 0) << "the full output is kept";

    // Stopped as Ctrl-C stops it: the daemon ends cleanly and the banner
    // comes again at the end.
    ASSERT_TRUE(script.Process().Signal(SIGTERM));
    ASSERT_TRUE(script.Process().WaitExit(kScriptStopTimeout)) << diagnostics();
    EXPECT_EQ("exit 0", script.Process().ExitText()) << diagnostics();
    terminal = script.Terminal();
    EXPECT_EQ(2, CountContaining(terminal, "Sample root:")) << terminal;
    EXPECT_EQ(1, CountContaining(terminal, "LMgr Stop AppVer:")) << terminal;
    EXPECT_EQ(1, CountContaining(terminal, "orvfd ended with status 0; files kept in " + root)) << terminal;
}

// One request to the test cloud; true when it answered 200.
bool Post(int port, const std::string& command) {
    try {
        Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
        session.setTimeout(Poco::Timespan(30, 0));
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "/orvl", Poco::Net::HTTPMessage::HTTP_1_1);
        const std::string body = "<commandRequest id=\"1\"><command>" + command + "</command></commandRequest>";
        request.setContentLength(static_cast<std::streamsize>(body.size()));
        session.sendRequest(request) << body;
        Poco::Net::HTTPResponse response;
        session.receiveResponse(response);
        return response.getStatus() == Poco::Net::HTTPResponse::HTTP_OK;
    } catch (const std::exception&) {
        return false;
    }
}

TEST(SampleFirstRunTest, TheTestCloudRestartedOnItsRecordFolderNumbersOnAfterTheHighest) {
    const std::string cloud = BuildDir() + "/tools/test_cloud";
    if (!IsExecutable(cloud)) GTEST_SKIP() << "not built: " << cloud;
    DaemonRoot scratch;
    ASSERT_FALSE(scratch.Path().empty());
    const std::string records = scratch.Path() + "/received";
    const std::string port_file = scratch.Path() + "/port";
    Poco::File(records).createDirectories();

    // A first run records two requests, a second run on the same folder two
    // more; what the first one recorded stays as it was.
    const std::vector<std::vector<std::string>> runs = {{"ReceiveLog", "ReceiveError"},
                                                        {"ReceiveLog", "SendSystemSettingXml"}};
    std::size_t sent = 0;
    for (const auto& commands : runs) {
        if (Poco::File(port_file).exists()) Poco::File(port_file).remove();
        DaemonProcess process;
        StartOptions options;
        options.arguments = {"--port", "0", "--port-file", port_file, "--record", records};
        ASSERT_EQ("", process.Start(cloud, scratch, options));
        int port = 0;
        ASSERT_TRUE(WaitUntil(
            [&] {
                port = std::atoi(ReadWholeFile(port_file).c_str());
                return port > 0;
            },
            kStartTimeout));
        for (const std::string& command : commands) ASSERT_TRUE(Post(port, command)) << command;
        sent += commands.size();
        ASSERT_TRUE(WaitUntil([&] { return ListEntries(records).size() == sent; }, kStartTimeout))
            << ListEntries(records).size();
        ASSERT_TRUE(process.Signal(SIGTERM));
        ASSERT_TRUE(process.WaitExit(kStartTimeout));
        EXPECT_EQ("exit 0", process.ExitText());
    }
    std::vector<std::string> names = ListEntries(records);
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"0001_ReceiveLog.xml", "0002_ReceiveError.xml", "0003_ReceiveLog.xml",
                                        "0004_SendSystemSettingXml.xml"}),
              names);
    EXPECT_NE(std::string::npos, ReadWholeFile(records + "/0002_ReceiveError.xml").find("ReceiveError"));
    EXPECT_NE(std::string::npos, ReadWholeFile(records + "/0004_SendSystemSettingXml.xml").find("SendSystemSettingXml"));
}

}  // namespace
