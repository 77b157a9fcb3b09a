// The whole logger on the sample plant: the built orvfd in a temporary root,
// the simulated communication daemon answering for the plant's four devices
// on the root's ComSocketPath, the simulated board on its BoardSocketPath,
// and the test cloud receiving the uploads, all three in this process. What
// a plant operator relies on is checked at the far ends: the relay history
// the cloud gets for a switched OVGR contact, the summary records the cloud
// holds, the status log rows and error sends of a meter fault, the summary
// rows across a power failure, a power failure and stops that a stalled
// communication daemon and a cloud that never answers cannot hold up, and a
// command whose cloud exchange a stop cuts still answering.
//
// The daemon's clock cannot be driven from outside, so the summaries come at
// real minute boundaries. The settings are the shortest the daemon accepts:
// a one-minute summary period, a cache write every minute, an upload after
// every summary without a wait. One daemon serves the tests of this file in
// their order, so that the minutes spent waiting for summaries are spent
// once; a test run alone starts its own.

#include "BoardControlServer.h"
#include "BoardSocketServer.h"
#include "OrvfcdSimulator.h"
#include "SimulatedBoard.h"

#include "process/DaemonProcessSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <future>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ProcessRunner.h"
#include "foundation/XmlNode.h"
#include "support/TestCloudServer.h"

namespace {

using namespace orvf::process_test;

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::system_clock;

// The plant's devices by physical id ("%02d%02d": channel, RS-485 address);
// every summary record's common id begins with one of them.
const std::vector<std::string> kDevices = {"0101", "0102", "0103", "0201"};
const std::string kMeter = "0102";
const int kMeterChannel = 1;
const int kMeterAddress = 2;

// Polling cycle of both channels, and the meter's error waiting time: short,
// so that a fault and its end are seen within seconds.
const char* const kReceptionIntervalSeconds = "2";
const char* const kMeterErrorWaitingSeconds = "2";

// Start-up of a sanitizer build under a loaded machine.
constexpr milliseconds kStartTimeout{30000};
// Records of every device at one summary time: the first write of the
// summary cache comes at the second minute boundary after the start (the
// cache is written once a minute has passed since the database was opened),
// so within two minutes and a few seconds; bounded by four.
constexpr milliseconds kSummaryTimeout{240000};
// Detection or recovery of the meter's time-out: a few 2 s cycles, the
// 2 s waiting time and one send; bounded generously.
constexpr milliseconds kErrorTimeout{60000};
// One power work waits for the next 500 ms main-loop pass and then runs
// (backups, a last summary, syncs).
constexpr milliseconds kPowerWorkTimeout{30000};
// A summary after the power return reaches the cloud at the next minute
// boundary; bounded by three.
constexpr milliseconds kAfterReturnTimeout{180000};
// A stop during a stalled exchange: connect, 10 s write and 10 s read
// deadlines of the exchange, then the ordinary stop.
constexpr milliseconds kStalledStopTimeout{60000};
// The power-off work backs the summaries up within a second of SIGPWR, also
// while the communication daemon holds an exchange (the backup does not wait
// for its 10 s deadline); five times that for a loaded machine.
constexpr milliseconds kBackupTimeout{5000};
// A stop that cuts what hangs (the cloud's exchange, the communication
// daemon's) ends the daemon within a few seconds; generous for a loaded
// machine, far below the exchanges' own deadlines.
constexpr milliseconds kCutStopTimeout{15000};
// The next upload after a summary, at the next minute boundary; bounded by
// three.
constexpr milliseconds kUploadTimeout{180000};
// A short look for things that must not happen more than once: a few
// polling cycles.
constexpr int kSettleCycles = 3;
// The board's contact library is started when logging starts; a relay
// change reaches the cloud within a 100 ms tick and one upload.
constexpr milliseconds kRelayTimeout{60000};
// The daemon's BoardSocketPath (logical, under the root).
const char* const kBoardSocketSetting = "/mnt/system/orvboard/orvf_board.sock";

std::string SampleFile(const std::string& name) { return std::string(ORVF_SOURCE_DIR) + "/samples/" + name; }

bool WriteWholeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// Replaces the text of every element of that name; false when there is none.
bool SetEveryElement(std::string& xml, const std::string& element, const std::string& value) {
    const std::regex pattern("<" + element + ">[^<]*</" + element + ">");
    if (!std::regex_search(xml, pattern)) return false;
    xml = std::regex_replace(xml, pattern, "<" + element + ">" + value + "</" + element + ">");
    return true;
}

// Replaces the text of the first element of that name after the anchor.
bool SetElementAfter(std::string& xml, const std::string& anchor, const std::string& element,
                     const std::string& value) {
    const auto at = xml.find(anchor);
    if (at == std::string::npos) return false;
    const std::string open = "<" + element + ">";
    const auto from = xml.find(open, at);
    const auto to = xml.find("</" + element + ">", from);
    if (from == std::string::npos || to == std::string::npos) return false;
    xml.replace(from + open.size(), to - from - open.size(), value);
    return true;
}

bool SetAttribute(std::string& xml, const std::string& attribute, const std::string& value) {
    const std::regex pattern(" " + attribute + "=\"[^\"]*\"");
    if (!std::regex_search(xml, pattern)) return false;
    xml = std::regex_replace(xml, pattern, " " + attribute + "=\"" + value + "\"",
                             std::regex_constants::format_first_only);
    return true;
}

// "%Y-%m-%d %H:%M:%S" or "%Y%m%d%H%M%S", UTC, to seconds since the epoch; -1
// when it does not read.
long long UtcSeconds(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (c >= '0' && c <= '9') digits += c;
    }
    if (digits.size() != 14) return -1;
    std::tm fields{};
    fields.tm_year = std::stoi(digits.substr(0, 4)) - 1900;
    fields.tm_mon = std::stoi(digits.substr(4, 2)) - 1;
    fields.tm_mday = std::stoi(digits.substr(6, 2));
    fields.tm_hour = std::stoi(digits.substr(8, 2));
    fields.tm_min = std::stoi(digits.substr(10, 2));
    fields.tm_sec = std::stoi(digits.substr(12, 2));
    return static_cast<long long>(::timegm(&fields));
}

long long NowSeconds() { return std::chrono::duration_cast<seconds>(Clock::now().time_since_epoch()).count(); }

std::string DeviceOf(const std::string& common_id) { return common_id.substr(0, 4); }

// A summary row by common id and UTC seconds.
using RowKey = std::pair<std::string, long long>;

// The summary records the cloud holds, by key.
std::set<RowKey> CloudKeys(const orvf::TestCloudServer& cloud) {
    std::set<RowKey> keys;
    for (const auto& row : cloud.SummaryRecords()) keys.insert({row.first.first, UtcSeconds(row.first.second)});
    return keys;
}

// Summary times at which the cloud holds records of every device of the
// plant, oldest first.
std::vector<long long> TimesWithEveryDevice(const std::set<RowKey>& keys) {
    std::map<long long, std::set<std::string>> devices_at;
    for (const auto& key : keys) devices_at[key.second].insert(DeviceOf(key.first));
    std::vector<long long> times;
    for (const auto& entry : devices_at) {
        if (std::all_of(kDevices.begin(), kDevices.end(),
                        [&](const std::string& device) { return entry.second.count(device) > 0; })) {
            times.push_back(entry.first);
        }
    }
    return times;
}

std::string UtcText(long long seconds_since_epoch) {
    const std::time_t t = static_cast<std::time_t>(seconds_since_epoch);
    std::tm fields{};
    ::gmtime_r(&t, &fields);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &fields);
    return text;
}

// One summary row of the day files: its sent flag, its value cut toward
// zero (as the upload sends it) and its scale factor.
struct DayFileRow {
    int sent = 0;
    std::string value;
    std::string fs;
};

// One summary record as a "ReceiveLog" request carried it.
struct RecordSend {
    std::string value;
    std::string fs;
};

// Every summary record the cloud received, by key, in the order received.
std::map<RowKey, std::vector<RecordSend>> RecordSends(const orvf::TestCloudServer& cloud) {
    std::map<RowKey, std::vector<RecordSend>> sends;
    for (const auto& request : cloud.Requests()) {
        if (request.command != "ReceiveLog") continue;
        const std::unique_ptr<orvf::XmlNode> tree = orvf::XmlNode::ParseString(request.body);
        const orvf::XmlNode* device = tree ? tree->Find("requestData/sun_summary_data/d") : nullptr;
        if (device == nullptr || !device->children_) continue;
        for (const auto& record : *device->children_) {
            if (!record || record->name_ != "p") continue;
            sends[{record->GetAttribute("commonid"), UtcSeconds(record->GetAttribute("t"))}].push_back(
                {record->value_, record->GetAttribute("fs")});
        }
    }
    return sends;
}

// Each key reached the cloud once, apart from the one replacement the
// summary aggregation makes by design: a counter difference writes a row of
// value 0 and scale factor 0 at the summary time and replaces it under the
// same key, with scale factor 3, once the next reading has come; when the
// 0 row had been written and uploaded already, the replacement goes up too.
::testing::AssertionResult EachKeyOnce(const orvf::TestCloudServer& cloud, int* replacements = nullptr) {
    std::string repeated;
    int replaced = 0;
    for (const auto& entry : RecordSends(cloud)) {
        const std::vector<RecordSend>& sends = entry.second;
        if (sends.size() == 1) continue;
        if (sends.size() == 2 && sends[0].value == "0" && sends[0].fs == "0" && sends[1].fs == "3") {
            ++replaced;
            continue;
        }
        repeated += "\n  " + entry.first.first + " at " + UtcText(entry.first.second) + ":";
        for (const RecordSend& send : sends) repeated += " " + send.value + " (fs " + send.fs + ")";
    }
    if (replacements != nullptr) *replacements = replaced;
    if (!repeated.empty()) return ::testing::AssertionFailure() << "keys received more than once:" << repeated;
    return ::testing::AssertionSuccess() << replaced << " counter-difference rows replaced once";
}

// One error event as sent to the cloud in a "ReceiveError" request.
struct ErrorSend {
    std::string physical_id;
    std::string level;
    std::string code;
};

void CollectErrorRecords(const orvf::XmlNode& node, std::vector<ErrorSend>& sends) {
    if (node.name_ == "e" && !node.GetAttribute("physicalid").empty()) {
        sends.push_back({node.GetAttribute("physicalid"), node.GetAttribute("level"), node.value_});
    }
    if (!node.children_) return;
    for (const auto& child : *node.children_) {
        if (child) CollectErrorRecords(*child, sends);
    }
}

std::vector<ErrorSend> ErrorSends(const orvf::TestCloudServer& cloud) {
    std::vector<ErrorSend> sends;
    for (const auto& request : cloud.Requests()) {
        if (request.command != "ReceiveError") continue;
        const std::unique_ptr<orvf::XmlNode> tree = orvf::XmlNode::ParseString(request.body);
        if (tree) CollectErrorRecords(*tree, sends);
    }
    return sends;
}

int CountSends(const std::vector<ErrorSend>& sends, const std::string& physical_id, const std::string& level) {
    return static_cast<int>(std::count_if(sends.begin(), sends.end(), [&](const ErrorSend& send) {
        return send.physical_id == physical_id && send.level == level;
    }));
}

// The lines sqlite3 prints ("a|b|c" each) for a query of one file, read
// beside the daemon as an outside tool would; false when the program failed
// (the file being created, a lock held past the busy time-out).
bool QueryFile(const std::string& path, const std::string& sql, std::vector<std::string>& lines) {
    const orvf::ProcessResult result = orvf::ProcessRunner::GetInstance()->Run(
        {"/usr/bin/sqlite3", "-readonly", "-cmd", ".timeout 10000", path, sql}, true);
    if (!result.started || result.exit_status != 0) return false;
    std::istringstream in(result.output);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return true;
}

std::vector<std::string> DatabaseFiles(const std::string& folder) {
    std::vector<std::string> files;
    for (const std::string& name : ListEntries(folder)) {
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".db") == 0) files.push_back(folder + "/" + name);
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::string::size_type from = 0;
    for (;;) {
        const auto bar = line.find('|', from);
        fields.push_back(line.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
        if (bar == std::string::npos) break;
        from = bar + 1;
    }
    return fields;
}

// The parts of the plant this file runs: the root, the test cloud, the
// simulated communication daemon and orvfd, made in this order and ended in
// the reverse one.
struct RunningPlant {
    std::unique_ptr<DaemonRoot> root;
    std::unique_ptr<orvf::TestCloudServer> cloud;
    std::unique_ptr<orvfsim::OrvfcdSimulator> simulator;
    std::unique_ptr<orvf_board_sim::SimulatedBoard> board;
    std::unique_ptr<orvf_board_sim::BoardSocketServer> board_server;
    std::unique_ptr<orvf_board_sim::BoardControlServer> board_control;
    std::unique_ptr<DaemonProcess> daemon;

    ~RunningPlant() {
        daemon.reset();
        board_control.reset();
        board_server.reset();
        board.reset();
        simulator.reset();
        cloud.reset();
        root.reset();
    }
};

class SamplePlantProcessTest : public ::testing::Test {
protected:
    static void TearDownTestSuite() { plant_.reset(); }

    void SetUp() override {
        binary_ = OrvfdPath();
        ASSERT_TRUE(IsExecutable(binary_))
            << "the orvfd program is missing or not executable at \"" << binary_
            << "\"; build the orvfd target first (ORVF_TEST_BINARY_DIR names the build folder)";
        if (!plant_ || !plant_->daemon || plant_->daemon->HasExited()) StartPlant();
    }

    // A fresh root with the sample plant, its device definitions and the
    // short settings; the cloud and the simulator first, then the daemon,
    // until it has reached its main loop.
    void StartPlant() {
        plant_.reset();
        no_summaries_ = false;
        plant_ = std::make_unique<RunningPlant>();
        plant_->root = std::make_unique<DaemonRoot>();
        ASSERT_FALSE(Root().Path().empty()) << "cannot make a temporary root under /tmp";

        plant_->cloud = std::make_unique<orvf::TestCloudServer>();
        ASSERT_NO_THROW(Cloud().Start());

        ASSERT_TRUE(Root().InstallSample());
        const std::string device_folder = Root().Path() + "/usr/local/etc/marulahome/DeviceXML";
        ASSERT_NO_THROW(Poco::File(SampleFile("DeviceXML")).copyTo(device_folder));
        ASSERT_TRUE(Root().SetLoggerSetting("SummaryDBWriteInterval", "1"));
        ASSERT_TRUE(Root().SetLoggerSetting("AfterSummaryCloudSendInterval", "0"));
        ASSERT_TRUE(Root().SetLoggerSetting("SummaryCloudSendSummaryCount", "1"));
        ASSERT_TRUE(Root().SetLoggerSetting("LogLevel", "1"));
        ASSERT_TRUE(Root().SetLoggerSetting("BoardSocketPath", kBoardSocketSetting));
        ASSERT_TRUE(PatchPlantSettings());

        orvfsim::Plant devices;
        ASSERT_NO_THROW(devices = orvfsim::Plant::FromFile(SampleFile("orvfcd_sim_plant.json")));
        // The simulated sun stands at noon now, so that powers, energy and
        // irradiance are not all 0 when the test runs at night in Tokyo.
        const long long minute_of_day = (NowSeconds() / 60) % 1440;
        long long offset = (720 - minute_of_day + 1440) % 1440;
        if (offset > 720) offset -= 1440;
        devices.utc_offset_minutes = static_cast<int>(offset);
        orvfsim::SimulatorOptions options;
        options.socket_path = Root().Path() + "/mnt/system/orvcom/orvalen.com";
        ASSERT_NO_THROW(Poco::File(Root().Path() + "/mnt/system/orvcom").createDirectories());
        plant_->simulator = std::make_unique<orvfsim::OrvfcdSimulator>(devices, options);
        std::string error;
        ASSERT_TRUE(Simulator().Start(&error)) << error;

        ASSERT_NO_THROW(Poco::File(Root().Path() + "/mnt/system/orvboard").createDirectories());
        plant_->board = std::make_unique<orvf_board_sim::SimulatedBoard>();
        ASSERT_NO_THROW(plant_->board_server = std::make_unique<orvf_board_sim::BoardSocketServer>(
                            *plant_->board, Root().Path() + kBoardSocketSetting));
        ASSERT_NO_THROW(plant_->board_control = std::make_unique<orvf_board_sim::BoardControlServer>(
                            *plant_->board, Root().Path() + "/mnt/system/orvboard/control.sock"));

        plant_->daemon = std::make_unique<DaemonProcess>();
        ASSERT_EQ("", Daemon().Start(binary_, Root()));
        ASSERT_TRUE(WaitUntil(
            [] {
                return Daemon().HasExited() || (Root().LoggerLog().find("Start AppVer:") != std::string::npos &&
                                                ::access(Root().WatchdogFilePath().c_str(), F_OK) == 0);
            },
            kStartTimeout))
            << "no start-up in Logger.log or no watchdog file" << Diagnostics();
        ASSERT_FALSE(Daemon().HasExited()) << Daemon().ExitText() << Diagnostics();
        ASSERT_EQ(std::string::npos, Root().LoggerLog().find("Start: Load SystemSetting.xml fail.")) << Diagnostics();
    }

    // The sample's plant settings with the test cloud as server, cloud
    // cooperation and ids set whatever the sample holds, short polling cycles
    // and a short error waiting time of the meter.
    bool PatchPlantSettings() {
        const std::string path = Root().Path() + "/usr/local/etc/marulahome/SettingsXML/SystemSetting.xml";
        std::string xml = ReadWholeFile(path);
        const bool patched = SetEveryElement(xml, "serverUrl", Cloud().Url("/orvl")) &&
                             SetEveryElement(xml, "cloudCooperation", "1") &&
                             SetAttribute(xml, "loggerId", "LG-SAMPLE-0001") &&
                             SetAttribute(xml, "plantId", "PL-SAMPLE-0001") &&
                             SetEveryElement(xml, "receptionInterval", kReceptionIntervalSeconds) &&
                             SetElementAfter(xml, "<deviceName>MET-1</deviceName>", "errorWaitingTime",
                                             kMeterErrorWaitingSeconds);
        return patched && WriteWholeFile(path, xml);
    }

    static DaemonRoot& Root() { return *plant_->root; }
    static orvf::TestCloudServer& Cloud() { return *plant_->cloud; }
    static orvfsim::OrvfcdSimulator& Simulator() { return *plant_->simulator; }
    static DaemonProcess& Daemon() { return *plant_->daemon; }
    static orvf_board_sim::SimulatedBoard& Board() { return *plant_->board; }

    // One command to the board simulator's control socket, as a person
    // gives it; the answer's first line.
    static std::string BoardCommand(const std::string& line) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = plant_->board_control->Path();
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        timeval timeout{30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::string answer;
        const std::string out = line + "\n";
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::send(fd, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size())) {
            char chunk[256];
            while (answer.find('\n') == std::string::npos) {
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0) break;
                answer.append(chunk, static_cast<std::size_t>(n));
            }
        }
        ::close(fd);
        return answer.substr(0, answer.find('\n'));
    }

    // The recovery dates of the OVGR rows (type 1) in the relay history
    // uploads the cloud got, in order; "" for a row without one.
    static std::vector<std::string> OvgrUploads() {
        static const std::regex row("<p\\b[^>]*recover_date=\"([^\"]*)\"[^>]*>\\s*1\\s*</p>");
        std::vector<std::string> dates;
        for (const auto& request : Cloud().Requests()) {
            if (request.command != "UpdateOvgrUprRprHistory") continue;
            for (std::sregex_iterator it(request.body.begin(), request.body.end(), row), end; it != end; ++it) {
                dates.push_back((*it)[1].str());
            }
        }
        return dates;
    }

    // The data folder on the card, or the fallback one when the card folder
    // could not be written.
    static std::string DataRoot() {
        const std::string card = Root().Path() + "/media/sdcard/marulahome";
        const std::string fallback = Root().Path() + "/tmp/marulahome";
        if (::access((card + "/Database").c_str(), F_OK) != 0 && ::access((fallback + "/Database").c_str(), F_OK) == 0) {
            return fallback;
        }
        return card;
    }

    // Every summary row of the card's day files: key -> sent flag. False
    // when a file could not be read.
    static bool ReadSummaryRows(std::map<RowKey, DayFileRow>& rows) {
        rows.clear();
        for (const std::string& file : DatabaseFiles(DataRoot() + "/Database/Summary")) {
            std::vector<std::string> lines;
            if (!QueryFile(file, "SELECT commonId, time, sent, CAST(value AS INTEGER), fs FROM measurement_log;",
                           lines)) {
                return false;
            }
            for (const std::string& line : lines) {
                const std::vector<std::string> fields = Split(line);
                if (fields.size() != 5) return false;
                rows[{fields[0], UtcSeconds(fields[1])}] = {fields[2] == "1" ? 1 : 0, fields[3], fields[4]};
            }
        }
        return true;
    }

    static std::map<RowKey, DayFileRow> SummaryRows() {
        std::map<RowKey, DayFileRow> rows;
        EXPECT_TRUE(WaitUntil([&] { return ReadSummaryRows(rows); }, milliseconds(30000)))
            << "the summary day files could not be read";
        return rows;
    }

    // The status log rows of one device: "time|level|code" each.
    static bool ReadStatusRows(const std::string& physical_id, std::vector<std::string>& rows) {
        rows.clear();
        for (const std::string& file : DatabaseFiles(DataRoot() + "/Database/StatusLog")) {
            if (!QueryFile(file,
                           "SELECT time, errorLevel, errorCode FROM status_log WHERE physicalId = '" + physical_id +
                               "' ORDER BY time;",
                           rows)) {
                return false;
            }
        }
        return true;
    }

    static int CountStatusRows(const std::vector<std::string>& rows, const std::string& level) {
        return static_cast<int>(std::count_if(rows.begin(), rows.end(), [&](const std::string& row) {
            const std::vector<std::string> fields = Split(row);
            return fields.size() == 3 && fields[1] == level;
        }));
    }

    // Exchanges in which the simulator answered the meter's slot, and of
    // those the ones it answered without a fault.
    static int MeterExchanges(bool healthy_only) {
        int count = 0;
        for (const auto& exchange : Simulator().Exchanges()) {
            if (exchange.header_channel != kMeterChannel) continue;
            for (const auto& slot : exchange.slots) {
                if (slot.address != kMeterAddress) continue;
                if (!healthy_only || (slot.status_bits == 0 && !slot.reply.empty())) ++count;
            }
        }
        return count;
    }

    // Waits until the meter's channel has had that many more exchanges.
    static bool WaitForChannelCycles(int more) {
        const auto channel_exchanges = [] {
            const auto exchanges = Simulator().Exchanges();
            return std::count_if(exchanges.begin(), exchanges.end(),
                                 [](const orvfsim::ExchangeRecord& exchange) { return exchange.header_channel == kMeterChannel; });
        };
        const auto target = channel_exchanges() + more;
        return WaitUntil([&] { return channel_exchanges() >= target; }, milliseconds(more * 2000 * 5 + 10000));
    }

    // Waits until the cloud holds records of every device at `count` summary
    // times (at times after `after` when given).
    static bool WaitForSummaryTimes(std::size_t count, milliseconds timeout, long long after = 0) {
        if (no_summaries_) return false;
        const bool arrived = WaitUntil(
            [&] {
                const std::vector<long long> times = TimesWithEveryDevice(CloudKeys(Cloud()));
                return static_cast<std::size_t>(std::count_if(times.begin(), times.end(),
                                                              [&](long long t) { return t > after; })) >= count;
            },
            timeout);
        if (!arrived && after == 0) no_summaries_ = true;
        return arrived;
    }

    // The time of the last outage summary, as the daemon echoed it (log
    // files are not written during the power-off work); 0 when none.
    static long long OutageSummaryTime() {
        const std::string out = Root().Stdout();
        const std::string marker = "Start Summ outage [";
        const auto at = out.rfind(marker);
        if (at == std::string::npos) return 0;
        const auto end = out.find(']', at);
        if (end == std::string::npos) return 0;
        return std::max(0LL, UtcSeconds(out.substr(at + marker.size(), end - at - marker.size())));
    }

    // The plant is polled, and the communication daemon now holds an
    // exchange without answering.
    static void StallAnExchange() {
        ASSERT_TRUE(WaitUntil([] { return Simulator().ExchangeCount() >= 2; }, kStartTimeout))
            << "the plant is not polled" << Diagnostics();
        const std::size_t requests = Simulator().RequestCount();
        Simulator().SetStall();
        ASSERT_TRUE(Simulator().WaitForRequests(requests + 1, milliseconds(30000))) << Diagnostics();
    }

    // From now on the cloud takes every request and answers none.
    static void HoldEveryCloudAnswer() {
        orvf::TestCloudServer::Reply held;
        held.body = orvf::TestCloudServer::ResponseDocument("{id}", "SUCCESS");
        held.held = true;
        Cloud().SetDefaultReply(held);
    }

    // SIGTERM, then the wait for the end within the bound; how long it took.
    static milliseconds StopDaemon(milliseconds bound, bool* ended) {
        *ended = false;
        if (!Daemon().Signal(SIGTERM)) return milliseconds(0);
        const auto sent = std::chrono::steady_clock::now();
        *ended = Daemon().WaitExit(bound);
        return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - sent);
    }

    static std::string CloudSummary() {
        std::string text = "\n--- cloud: " + std::to_string(Cloud().RequestCount()) + " requests, summary times:";
        std::map<long long, std::set<std::string>> devices_at;
        for (const auto& key : CloudKeys(Cloud())) devices_at[key.second].insert(DeviceOf(key.first));
        for (const auto& entry : devices_at) {
            text += "\n  " + UtcText(entry.first) + ":";
            for (const std::string& device : entry.second) text += " " + device;
        }
        text += "\n--- simulator: " + std::to_string(Simulator().ExchangeCount()) + " exchanges";
        return text;
    }

    static std::string Diagnostics() {
        if (!plant_ || !plant_->root) return "";
        const std::string log = Root().LoggerLog();
        const std::string errors = ReadWholeFile(Root().StderrPath());
        std::string text = "\n--- Logger.log (" + Root().LoggerLogPath() + ", last 6000 bytes):\n" +
                           log.substr(log.size() > 6000 ? log.size() - 6000 : 0) + "\n--- stderr (last 3000 bytes):\n" +
                           errors.substr(errors.size() > 3000 ? errors.size() - 3000 : 0);
        if (plant_->cloud && plant_->simulator) text += CloudSummary();
        return text;
    }

    static std::unique_ptr<RunningPlant> plant_;
    // The running daemon's summaries never reached the cloud: a later test
    // that needs them fails at once instead of waiting minutes again.
    static bool no_summaries_;
    std::string binary_;
};

std::unique_ptr<RunningPlant> SamplePlantProcessTest::plant_;
bool SamplePlantProcessTest::no_summaries_ = false;

// The OVGR relay (contact 2 by default) switched on at the board simulator
// gives a relay history upload with an open row; switched off, one that
// carries its recovery. Runs first: its seconds pass while the summaries of
// the next test are still minutes away.
TEST_F(SamplePlantProcessTest, AnOvgrContactAtTheBoardReachesTheCloudAsRelayHistory) {
    ASSERT_TRUE(WaitUntil([] { return Board().IsStarted(); }, kStartTimeout))
        << "the daemon did not start the board's contact inputs" << Diagnostics();
    ASSERT_EQ("OK", BoardCommand("contact 2 on"));
    ASSERT_TRUE(WaitUntil(
        [] {
            const auto dates = OvgrUploads();
            return std::find(dates.begin(), dates.end(), "") != dates.end();
        },
        kRelayTimeout))
        << "no open OVGR row at the cloud" << Diagnostics();
    ASSERT_EQ("OK", BoardCommand("contact 2 off"));
    ASSERT_TRUE(WaitUntil(
        [] {
            const auto dates = OvgrUploads();
            return std::any_of(dates.begin(), dates.end(), [](const std::string& date) { return !date.empty(); });
        },
        kRelayTimeout))
        << "no OVGR recovery at the cloud" << Diagnostics();
    for (const std::string& date : OvgrUploads()) {
        if (!date.empty()) {
            EXPECT_GT(UtcSeconds(date), 0) << date;
        }
    }
}

// Every device of the plant is polled, summarised every minute and uploaded:
// the cloud holds records of all four devices, no key (device, measurement,
// time) came twice, and the day files hold them marked sent. (The power
// test below looks at the keys again after more uploads.)
TEST_F(SamplePlantProcessTest, TheCloudHoldsSummaryRecordsOfEveryDeviceEachKeyOnce) {
    ASSERT_TRUE(WaitForSummaryTimes(1, kSummaryTimeout)) << "not every device summarised" << Diagnostics();

    int replacements = 0;
    EXPECT_TRUE(EachKeyOnce(Cloud(), &replacements)) << CloudSummary();
    RecordProperty("summary_keys", static_cast<int>(CloudKeys(Cloud()).size()));
    RecordProperty("counter_difference_replacements", replacements);
    // Every upload names the logger and the plant of the settings.
    int uploads = 0;
    for (const auto& request : Cloud().Requests()) {
        if (request.command != "ReceiveLog") continue;
        ++uploads;
        const std::unique_ptr<orvf::XmlNode> tree = orvf::XmlNode::ParseString(request.body);
        ASSERT_TRUE(tree) << request.body;
        const orvf::XmlNode* device = tree->Find("requestData/sun_summary_data/d");
        ASSERT_NE(nullptr, device) << request.body;
        EXPECT_EQ("LG-SAMPLE-0001", device->GetAttribute("lid"));
        EXPECT_EQ("PL-SAMPLE-0001", device->GetAttribute("psid"));
    }
    EXPECT_GT(uploads, 0);
    // Summary times lie on the minute grid.
    for (const auto& key : CloudKeys(Cloud())) {
        EXPECT_EQ(0, key.second % 60) << key.first << " at " << UtcText(key.second);
    }
    // What the cloud holds, the day files hold, marked sent once the
    // cloud's answer has been taken in.
    const std::set<RowKey> uploaded = CloudKeys(Cloud());
    std::map<RowKey, DayFileRow> rows;
    const auto all_marked = [&] {
        if (!ReadSummaryRows(rows)) return false;
        return std::all_of(uploaded.begin(), uploaded.end(), [&](const RowKey& key) {
            const auto row = rows.find(key);
            return row != rows.end() && row->second.sent == 1;
        });
    };
    EXPECT_TRUE(WaitUntil(all_marked, milliseconds(30000)));
    for (const auto& key : uploaded) {
        const auto row = rows.find(key);
        ASSERT_NE(rows.end(), row) << key.first << " at " << UtcText(key.second) << " not in the summary database";
        EXPECT_EQ(1, row->second.sent) << key.first << " at " << UtcText(key.second) << " uploaded but not marked sent";
    }
}

// The meter times out (the communication daemon reports status bit 4 for
// its slot) for longer than its error waiting time: one level "7" row in the
// status log and one error send; it answers again: one "R7" row and one
// send; the fault and the health that follow add nothing.
TEST_F(SamplePlantProcessTest, AMeterTimeOutGivesOneErrorRowAndSendAndItsEndOneRecovery) {
    ASSERT_TRUE(WaitUntil([] { return MeterExchanges(true) >= 2; }, kStartTimeout))
        << "the meter is not polled" << Diagnostics();
    std::vector<std::string> rows;
    ASSERT_TRUE(ReadStatusRows(kMeter, rows));
    ASSERT_EQ(0, CountStatusRows(rows, "7")) << "the meter failed before the fault";

    Simulator().SetStatusBits(kMeterChannel, kMeterAddress, 4);
    ASSERT_TRUE(WaitUntil(
        [&] {
            return ReadStatusRows(kMeter, rows) && CountStatusRows(rows, "7") >= 1 &&
                   CountSends(ErrorSends(Cloud()), kMeter, "7") >= 1;
        },
        kErrorTimeout))
        << "no level 7 row and send for the meter" << Diagnostics();
    // The fault goes on for a few more cycles: still one of each.
    ASSERT_TRUE(WaitForChannelCycles(kSettleCycles)) << Diagnostics();

    Simulator().SetStatusBits(kMeterChannel, kMeterAddress, 0);
    ASSERT_TRUE(WaitUntil(
        [&] {
            return ReadStatusRows(kMeter, rows) && CountStatusRows(rows, "R7") >= 1 &&
                   CountSends(ErrorSends(Cloud()), kMeter, "R7") >= 1;
        },
        kErrorTimeout))
        << "no recovery row and send for the meter" << Diagnostics();
    ASSERT_TRUE(WaitForChannelCycles(kSettleCycles)) << Diagnostics();
    EXPECT_GE(MeterExchanges(true), 1);

    ASSERT_TRUE(ReadStatusRows(kMeter, rows));
    std::string listed;
    for (const std::string& row : rows) listed += "\n  " + row;
    EXPECT_EQ(1, CountStatusRows(rows, "7")) << listed;
    EXPECT_EQ(1, CountStatusRows(rows, "R7")) << listed;
    EXPECT_EQ(2u, rows.size()) << listed;
    for (const std::string& row : rows) {
        const std::vector<std::string> fields = Split(row);
        ASSERT_EQ(3u, fields.size()) << row;
        EXPECT_EQ("TimeOut", fields[2]) << row;
    }
    const std::vector<ErrorSend> sends = ErrorSends(Cloud());
    EXPECT_EQ(1, CountSends(sends, kMeter, "7"));
    EXPECT_EQ(1, CountSends(sends, kMeter, "R7"));
    for (const ErrorSend& send : sends) {
        if (send.physical_id == kMeter) {
            EXPECT_EQ("TimeOut", send.code) << send.level;
        }
    }
    // No other device of the plant failed meanwhile.
    for (const std::string& device : kDevices) {
        if (device == kMeter) continue;
        EXPECT_EQ(0, CountSends(sends, device, "7")) << device;
    }
}

// A power failure and its return: the summary rows that the day files and
// the cloud held before are still in the day files, the rows still cached
// at the failure (the counter differences that replace their 0 rows) are
// not lost, the last summary made during the failure and every summary
// since reach the day files and the cloud with the values the files hold,
// each series goes on without a missing minute, and still no key reached
// the cloud twice.
TEST_F(SamplePlantProcessTest, APowerFailureAndReturnLoseNoSummaryRow) {
    ASSERT_TRUE(WaitForSummaryTimes(1, kSummaryTimeout)) << "not every device summarised" << Diagnostics();
    // The failure comes well after a summary, when its counter differences
    // have replaced their 0 rows in the cache, and well before the next
    // boundary, so that the outage summary and the return fall into one
    // period on a machine that is not overloaded.
    ASSERT_TRUE(WaitUntil(
        [] {
            const long long second = NowSeconds() % 60;
            return second >= 10 && second <= 35;
        },
        milliseconds(70000)));
    const std::map<RowKey, DayFileRow> rows_before = SummaryRows();
    const std::set<RowKey> cloud_before = CloudKeys(Cloud());
    ASSERT_FALSE(rows_before.empty());

    const int off_before = Root().CountEchoed("PowerOffStateWork end");
    const int on_before = Root().CountEchoed("PowerOnStateWork end");
    ASSERT_TRUE(Daemon().Signal(SIGPWR));
    ASSERT_TRUE(WaitUntil([&] { return Root().CountEchoed("PowerOffStateWork end") > off_before; }, kPowerWorkTimeout))
        << "power-off work did not end; process " << Daemon().ExitText() << Diagnostics();
    ASSERT_TRUE(Daemon().Signal(SIGUSR2));
    ASSERT_TRUE(WaitUntil([&] { return Root().CountEchoed("PowerOnStateWork end") > on_before; }, kPowerWorkTimeout))
        << "power-on work did not end; process " << Daemon().ExitText() << Diagnostics();
    const long long returned_at = NowSeconds();

    // A summary made after the return, of every device, has been uploaded.
    ASSERT_TRUE(WaitForSummaryTimes(1, kAfterReturnTimeout, returned_at))
        << "no summary after the power return reached the cloud" << Diagnostics();
    const std::map<RowKey, DayFileRow> rows_after = SummaryRows();
    const std::set<RowKey> cloud_after = CloudKeys(Cloud());

    for (const auto& row : rows_before) {
        EXPECT_EQ(1u, rows_after.count(row.first))
            << row.first.first << " at " << UtcText(row.first.second) << " left the summary database";
    }
    for (const auto& key : cloud_before) {
        EXPECT_EQ(1u, rows_after.count(key)) << key.first << " at " << UtcText(key.second)
                                             << " was uploaded but is no longer in the summary database";
    }
    // Every row up to the newest uploaded time went up, the rows of the
    // outage summary among them.
    long long newest = 0;
    for (const auto& key : cloud_after) newest = std::max(newest, key.second);
    for (const auto& row : rows_after) {
        if (row.first.second > newest) continue;
        EXPECT_EQ(1u, cloud_after.count(row.first))
            << row.first.first << " at " << UtcText(row.first.second) << " never reached the cloud";
    }
    // The outage summary is stamped with the first boundary after the
    // failure: that time is held for every device.
    const long long outage_stamp = OutageSummaryTime();
    ASSERT_GT(outage_stamp, 0) << "no outage summary on standard output" << Diagnostics();
    const std::vector<long long> complete = TimesWithEveryDevice(cloud_after);
    EXPECT_NE(complete.end(), std::find(complete.begin(), complete.end(), outage_stamp))
        << "no records of every device at " << UtcText(outage_stamp) << CloudSummary();
    // No series misses a minute, apart from the boundaries during which the
    // power stayed off after the outage summary.
    std::map<std::string, std::set<long long>> series;
    for (const auto& key : cloud_after) series[key.first].insert(key.second);
    for (const auto& entry : series) {
        const long long first = *entry.second.begin();
        const long long last = *entry.second.rbegin();
        for (long long t = first; t <= last; t += 60) {
            const bool while_off = t > outage_stamp && t <= returned_at;
            if (while_off) continue;
            EXPECT_EQ(1u, entry.second.count(t)) << entry.first << " misses " << UtcText(t);
        }
    }
    // The day files and the cloud agree on every row whose value is final
    // (a counter difference is replaced after the next reading, and the
    // replacement goes up with the next summary's upload).
    const std::map<RowKey, std::vector<RecordSend>> sends = RecordSends(Cloud());
    std::set<std::string> counter_differences;
    for (const auto& row : rows_after) {
        if (row.second.fs == "3") counter_differences.insert(row.first.first);
    }
    for (const auto& row : rows_after) {
        if (row.first.second > newest - 60) continue;
        const auto sent = sends.find(row.first);
        if (sent == sends.end()) continue;  // reported above
        EXPECT_EQ(row.second.value, sent->second.back().value)
            << row.first.first << " at " << UtcText(row.first.second) << ": day file and cloud differ";
        EXPECT_EQ(row.second.fs, sent->second.back().fs)
            << row.first.first << " at " << UtcText(row.first.second) << ": day file and cloud differ";
        // Only a counter difference of the outage summary keeps its 0 row,
        // when the power came back after its time: its accumulator ended
        // with the logging, before a reading could replace it.
        const bool outage_row_kept = row.first.second == outage_stamp && returned_at > outage_stamp;
        if (counter_differences.count(row.first.first) > 0 && !outage_row_kept) {
            EXPECT_EQ("3", row.second.fs) << row.first.first << " at " << UtcText(row.first.second)
                                          << ": the counter difference never replaced its 0 row";
        }
    }
    int replacements = 0;
    EXPECT_TRUE(EachKeyOnce(Cloud(), &replacements)) << CloudSummary();
    RecordProperty("summary_keys", static_cast<int>(cloud_after.size()));
    RecordProperty("counter_difference_replacements", replacements);
    RecordProperty("outage_summary", UtcText(outage_stamp));
    RecordProperty("power_returned", UtcText(returned_at));
}

// Mains power fails while the communication daemon holds an exchange
// without answering: the power-off work cuts the exchange and backs the
// summaries up within a second, not after the exchange's 10 s deadline.
// The power returns and the plant goes on.
TEST_F(SamplePlantProcessTest, APowerFailureWhileTheCommunicationDaemonStallsBacksUpWithinASecond) {
    ASSERT_NO_FATAL_FAILURE(StallAnExchange());

    const int backups_before = Root().CountEchoed("summary database backup success.");
    const int off_before = Root().CountEchoed("PowerOffStateWork end");
    const int on_before = Root().CountEchoed("PowerOnStateWork end");
    ASSERT_TRUE(Daemon().Signal(SIGPWR));
    const auto sent = std::chrono::steady_clock::now();
    const bool backed_up =
        WaitUntil([&] { return Root().CountEchoed("summary database backup success.") > backups_before; },
                  kStalledStopTimeout);
    const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - sent);
    ASSERT_TRUE(WaitUntil([&] { return Root().CountEchoed("PowerOffStateWork end") > off_before; }, kPowerWorkTimeout))
        << "power-off work did not end; process " << Daemon().ExitText() << Diagnostics();
    Simulator().EndStall();
    RecordProperty("sigpwr_to_backup_ms", static_cast<int>(took.count()));
    ASSERT_TRUE(backed_up) << "no backup" << Diagnostics();
    EXPECT_LT(took, kBackupTimeout) << "backup " << took.count() << " ms after SIGPWR";

    ASSERT_TRUE(Daemon().Signal(SIGUSR2));
    ASSERT_TRUE(WaitUntil([&] { return Root().CountEchoed("PowerOnStateWork end") > on_before; }, kPowerWorkTimeout))
        << "power-on work did not end; process " << Daemon().ExitText() << Diagnostics();
    // Polling goes on after the return.
    const std::size_t exchanges = Simulator().ExchangeCount();
    EXPECT_TRUE(WaitUntil([&] { return Simulator().ExchangeCount() >= exchanges + 2; }, kStartTimeout))
        << Diagnostics();
}

// SIGTERM while the cloud holds an upload without answering and the
// communication daemon holds an exchange: both are cut, no resend or other
// send follows, the daemon ends within seconds, and the rows of the cut
// upload stay unsent in the day files for the next start.
TEST_F(SamplePlantProcessTest, AStopWithAHungCloudAndAStalledPeerCutsBothAndKeepsTheRowsUnsent) {
    ASSERT_TRUE(WaitUntil([] { return Simulator().ExchangeCount() >= 2; }, kStartTimeout))
        << "the plant is not polled" << Diagnostics();
    const auto uploads = [] {
        std::vector<orvf::TestCloudServer::Received> list;
        for (const auto& request : Cloud().Requests()) {
            if (request.command == "ReceiveLog") list.push_back(request);
        }
        return list;
    };
    // A fresh daemon's first uploads carry no row yet: the cut must catch
    // one that does, so the summaries have reached the cloud once before.
    ASSERT_TRUE(WaitUntil([] { return !CloudKeys(Cloud()).empty(); }, kUploadTimeout))
        << "no summary row reached the cloud" << Diagnostics();
    // From now on the cloud answers nothing: the next upload hangs. (The
    // cloud keeps the rows of a request when it takes it: the ones it has
    // answered are those it held before.)
    const std::set<RowKey> answered = CloudKeys(Cloud());
    HoldEveryCloudAnswer();
    const std::size_t uploads_before = uploads().size();
    ASSERT_TRUE(WaitUntil([&] { return uploads().size() > uploads_before; }, kUploadTimeout))
        << "no upload after a summary" << Diagnostics();
    const orvf::TestCloudServer::Received cut_upload = uploads().back();
    ASSERT_NO_FATAL_FAILURE(StallAnExchange());

    const std::size_t cloud_requests = Cloud().RequestCount();
    bool ended = false;
    const milliseconds took = StopDaemon(kStalledStopTimeout, &ended);
    Simulator().EndStall();
    RecordProperty("sigterm_to_exit_ms", static_cast<int>(took.count()));
    ASSERT_TRUE(ended) << "still running " << took.count() << " ms after SIGTERM" << Diagnostics();
    EXPECT_TRUE(CleanExit(Daemon(), Root())) << Diagnostics();
    EXPECT_LT(took, kCutStopTimeout);
    EXPECT_EQ(cloud_requests, Cloud().RequestCount()) << "sent after the stop" << CloudSummary();
    // What the daemon logged from the stop request on.
    const std::string full_log = Root().LoggerLog();
    const auto stop_at = full_log.rfind("logger kill request");
    ASSERT_NE(std::string::npos, stop_at) << Diagnostics();
    const std::string log = full_log.substr(stop_at);
    EXPECT_NE(std::string::npos, log.find("Snd summ dat failed. sends stopped")) << Diagnostics();
    EXPECT_EQ(std::string::npos, log.find("ReSnd sum dat start.")) << Diagnostics();
    EXPECT_EQ(std::string::npos, log.find("Snd summ dat start.")) << "an upload began after the stop" << Diagnostics();

    // The rows of the cut upload are in the day files, unsent; no row is
    // marked sent that the cloud did not answer.
    std::map<RowKey, DayFileRow> rows = SummaryRows();
    const std::unique_ptr<orvf::XmlNode> tree = orvf::XmlNode::ParseString(cut_upload.body);
    const orvf::XmlNode* device = tree ? tree->Find("requestData/sun_summary_data/d") : nullptr;
    ASSERT_NE(nullptr, device) << cut_upload.body;
    int cut_rows = 0;
    if (device->children_) {
        for (const auto& record : *device->children_) {
            if (!record || record->name_ != "p") continue;
            const RowKey key{record->GetAttribute("commonid"), UtcSeconds(record->GetAttribute("t"))};
            if (answered.count(key) > 0) continue;  // went up before, in an answered upload
            ++cut_rows;
            const auto row = rows.find(key);
            ASSERT_NE(rows.end(), row) << key.first << " at " << UtcText(key.second) << " not in the day files";
            EXPECT_EQ(0, row->second.sent) << key.first << " at " << UtcText(key.second);
        }
    }
    RecordProperty("cut_upload_rows", cut_rows);
    EXPECT_GT(cut_rows, 0) << "the cut upload carried no new row" << cut_upload.body;
    for (const auto& row : rows) {
        if (row.second.sent == 1) {
            EXPECT_EQ(1u, answered.count(row.first))
                << row.first.first << " at " << UtcText(row.first.second) << " marked sent, never answered";
        }
    }
}

// A command waits for a cloud that never answers ("AlertMailSendForLogger");
// SIGTERM once the daemon has logged the request: the command answers that
// its send failed, the daemon ends cleanly within its bound, and nothing
// reaches the cloud after the stop.
TEST_F(SamplePlantProcessTest, ACommandWaitingForAHungCloudIsAnsweredAndNothingIsSentAfterTheStop) {
    ASSERT_TRUE(WaitUntil([] { return Root().HttpPort() != 0; }, kStartTimeout)) << Diagnostics();
    HoldEveryCloudAnswer();

    const int port = Root().HttpPort();
    auto reply = std::async(std::launch::async, [port] {
        return PostCommand(port,
                           "<commandRequest id=\"7\"><command>AlertMailSendForLogger</command>"
                           "<requestData><p x=\"1\">3</p></requestData></commandRequest>",
                           milliseconds(120000));
    });
    ASSERT_TRUE(WaitUntil([] { return Root().LoggerLog().find("AlertMailSendForLogger") != std::string::npos; },
                          kStartTimeout))
        << "the request was not logged" << Diagnostics();
    // The command now waits for its send: at the cloud, or queued behind
    // what the cloud holds.
    const std::size_t cloud_requests = Cloud().RequestCount();
    bool ended = false;
    const milliseconds took = StopDaemon(kStalledStopTimeout, &ended);
    RecordProperty("sigterm_to_exit_ms", static_cast<int>(took.count()));
    ASSERT_TRUE(ended) << "still running " << took.count() << " ms after SIGTERM" << Diagnostics();
    EXPECT_TRUE(CleanExit(Daemon(), Root())) << Diagnostics();
    EXPECT_LT(took, kCutStopTimeout);

    ASSERT_EQ(std::future_status::ready, reply.wait_for(kStartTimeout));
    const std::string text = reply.get();
    EXPECT_NE(std::string::npos, text.find("<status>FAILURE</status>")) << text;
    EXPECT_NE(std::string::npos, text.find("Send SendLoggerAlertMail to server failed. ")) << text;
    EXPECT_EQ(cloud_requests, Cloud().RequestCount()) << "sent after the stop" << CloudSummary();
}

// SIGTERM while the communication daemon holds an exchange without
// answering: the daemon ends within the exchange's deadlines, cleanly.
TEST_F(SamplePlantProcessTest, AStopWhileTheCommunicationDaemonStallsEndsTheDaemon) {
    ASSERT_NO_FATAL_FAILURE(StallAnExchange());

    bool ended = false;
    const milliseconds took = StopDaemon(kStalledStopTimeout, &ended);
    Simulator().EndStall();
    ASSERT_TRUE(ended) << "still running " << took.count() << " ms after SIGTERM" << Diagnostics();
    EXPECT_TRUE(CleanExit(Daemon(), Root())) << Diagnostics();
    EXPECT_NE(std::string::npos, Root().LoggerLog().find("Stop AppVer:")) << Diagnostics();
    RecordProperty("stop_ms", static_cast<int>(took.count()));
}

}  // namespace
