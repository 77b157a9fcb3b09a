/*
 * Answers the HTTP requests of the local server: GET shows or runs one of the maintenance pages,
 * POST runs a command text and returns its reply. handleRequest checks the client's address, the
 * method and the site before it hands over to HandleGet or HandlePost. A table of addresses
 * decides which page is meant and whether it changes something, in which case a browser may first
 * get a confirmation link carrying the token of the shared HttpServerState. Each path calls
 * BeginReply before writing, so that the reading deadline gives way to the writing one.
 */
#include "command/MyHttpRequestHandler.h"

#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>

#include <Poco/AutoPtr.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Exception.h>
#include <Poco/String.h>
#include <Poco/File.h>
#include <Poco/Timespan.h>
#include <Poco/Timestamp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <istream>
#include <map>
#include <mutex>
#include <ostream>
#include <utility>
#include <vector>

#include "command/HtmlText.h"
#include "command/HttpClientSocketImpl.h"
#include "command/HttpServerState.h"
#include "command/ReceiveRequestCommandExecutor.h"
#include "command/ShowReceiveValue.h"
#include "control/OutputControlManager.h"
#include "database/OutputControlScheduleData.h"
#include "database/OutputControlScheduleDatabase.h"
#include "database/OutputControlUpdateScheduleInfoData.h"
#include "database/OutputControlUpdateScheduleInfoDatabase.h"
#include "foundation/Clock.h"
#include "foundation/ErrorRateLog.h"
#include "foundation/FileUtil.h"
#include "foundation/FoundationSettings.h"
#include "foundation/LogSafeText.h"
#include "foundation/LoggerAnalogLog.h"
#include "foundation/LoggerLog.h"
#include "foundation/OutputScheduleLog.h"
#include "foundation/RawDataLog.h"
#include "foundation/StringUtil.h"
#include "foundation/TimeStamp.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingXmlManager.h"
#include "upload/ServerSendCommandRequest.h"
#include "upload/ServerSendCommandRequestCreator.h"

namespace orvf {

namespace {

const char kTag[] = "LSvr";
// Sent as an ordinary page with status 200, since HandleGet sets the same headers for whatever
// Page returns.
const char kUnknownRequest[] = "Unknown Request";
// Enough of a request or reply to see what it was.
constexpr std::size_t kLogLimit = 4096;
// Upper bound of the read buffer in ReadBody; a longer body is gathered in several reads.
constexpr std::size_t kReadChunk = 64 * 1024;
const char kTable[] = "<table border=\"1\" cellspacing=\"0\" cellpadding=\"5\">";
// The schedule table counts in UTC+9 days: 32400 seconds are added to an epoch time before it is
// split into days of 86400 seconds and 48 slots of 1800 seconds.
constexpr std::int64_t kJstOffsetSeconds = 9 * 3600;
constexpr std::int64_t kDaySeconds = 24 * 3600;
constexpr std::int64_t kSlotSeconds = 30 * 60;
constexpr int kSlotsPerDay = 48;

// The temporary log folder is emptied and filled by one request at a time.
std::mutex file_list_mutex;

std::string LocalTime(const TimeStamp& time) { return time.FormatLocal("%Y-%m-%d %H:%M:%S"); }

// Every log of the daemon written out, as the logger core's flush timer does.
void FlushAllLogs() {
    ErrorRateLog::Flush();
    RawDataLog::Flush();
    OutputScheduleLog::Flush();
    LoggerAnalogLog::Flush();
    LoggerLog::Flush();
}

// Whole days and seconds from the epoch of a UTC+9 time, rounded down.
std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor) {
    // C++ division cuts toward zero, so a negative value with a remainder needs one less: -1 /
    // 86400 gives 0, but second -1 belongs to day -1. The divisor must be positive.
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// One address the handler knows. With exact set, the whole address must equal uri; otherwise it
// only has to begin with it, and what follows is the page's argument. change must not be null,
// because ChangesState reads its first character.
struct PageRow {
    const char* uri;
    bool exact;
    // What the page changes (empty: it only shows), said on its
    // confirmation page.
    const char* change;
};

// In the order they are tried. Pages not built yet answer "Unknown Request"
// through Page; the exact "/ChangeLogLevel" row is one on purpose.
const PageRow kPageRows[] = {
    {"/GetLog", true, ""},
    {"/ChangeLogLevel", true, ""},
    {"/ChangeLogLevel", false, "Set the log level"},
    {"/ResetLogger", true,
     "Reset the plant settings to the factory default and delete the output-control and OVGR/UPR/RPR histories"},
    {"/GetLoggerSettings", true, ""},
    {"/ChangeLoggerSetting", false, "Change a daemon setting"},
    {"/FlushLog", true, "Write out every log, the output-control daemon's too"},
    {"/ShowReceiveValue", true, ""},
    {"/OutputScheduleInfo", true, ""},
    {"/GetOutputScheduleLog", true, ""},
    {"/GetOutputControlFileList", true, "Copy the output-schedule logs into the temporary log folder and list them"},
};

// The first matching row wins, which is why the exact "/ChangeLogLevel" row stands before the
// prefix one: the bare address meets the former, "/ChangeLogLevel/3" the latter. The pointer
// refers to the constant table and stays valid.
const PageRow* MatchRow(const std::string& uri) {
    for (const PageRow& row : kPageRows) {
        const std::string text(row.uri);
        if (row.exact ? uri == text : uri.compare(0, text.size(), text) == 0) return &row;
    }
    return nullptr;
}

// The query that carries the confirmation token, last in a page's address.
const char kConfirmQuery[] = "?confirm=";

// Counts a request as being served for as long as the object lives. The destructor also runs on
// early returns and exceptions, so WaitIdle is not left waiting for a request that has ended.
class ActiveRequest {
public:
    explicit ActiveRequest(HttpServerState& state) : state_(state) { state_.BeginRequest(); }
    ~ActiveRequest() { state_.EndRequest(); }
    ActiveRequest(const ActiveRequest&) = delete;
    ActiveRequest& operator=(const ActiveRequest&) = delete;

private:
    HttpServerState& state_;
};

// Reading is over and writing begins: the request's deadline no longer
// applies (a command may take long), the reply's does.
void BeginReply(HttpClientSocketImpl* connection, const HttpConnectionLimits& limits) {
    // Without a connection object there are no deadlines to move, and the reply is simply written.
    if (connection == nullptr) return;
    connection->SetReadDeadline({});
    connection->SetWriteDeadline(HttpClientSocketImpl::Clock::now() + limits.write_timeout);
}

// A refusal with an empty body; the connection closes after it, so a body
// the client may still send is never read.
void Refuse(Poco::Net::HTTPServerResponse& response, Poco::Net::HTTPResponse::HTTPStatus status) {
    response.setStatusAndReason(status);
    response.setKeepAlive(false);
    // The length of 0 tells the client that the reply ends with its head.
    response.setContentLength(0);
    response.send().flush();
}

// What the pages send besides their body: no page of the logger is shown
// inside another site's frame, where a click could be stolen.
void SetPageHeaders(Poco::Net::HTTPServerResponse& response) {
    response.setStatus(Poco::Net::HTTPResponse::HTTP_OK);
    response.setContentType("text/html; charset=UTF-8");
    response.set("X-Frame-Options", "DENY");
    response.set("Content-Security-Policy", "frame-ancestors 'none'");
}

// Empty text is not accepted, so an address that merely ends in "?confirm=" is not taken as
// carrying a token.
bool IsHexText(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

}  // namespace

MyHttpRequestHandler::MyHttpRequestHandler(std::shared_ptr<HttpServerState> state) : state_(std::move(state)) {}

MyHttpRequestHandler::~MyHttpRequestHandler() = default;

// Returns the table's address, not the one requested: "/ChangeLogLevel/3" gives "/ChangeLogLevel".
// The bare "/ChangeLogLevel" and unknown addresses give empty text, which Page answers as unknown.
std::string MyHttpRequestHandler::MatchPage(const std::string& uri) {
    const PageRow* row = MatchRow(uri);
    if (row == nullptr || (row->exact && std::string(row->uri) == "/ChangeLogLevel")) return "";
    return row->uri;
}

// An unknown address counts as changing nothing, so it goes straight to Page without a
// confirmation.
bool MyHttpRequestHandler::ChangesState(const std::string& uri) {
    const PageRow* row = MatchRow(uri);
    return row != nullptr && row->change[0] != '\0';
}

void MyHttpRequestHandler::SplitConfirmation(const std::string& uri, std::string* page, std::string* token) {
    // The last occurrence is taken because the token is appended at the end; an earlier one may be
    // part of a setting's value.
    const std::size_t at = uri.rfind(kConfirmQuery);
    // sizeof counts the closing zero of the literal, hence the - 1. In "/FlushLog?confirm=ab12"
    // the query begins at 9 and is 9 characters long, so the token starts at 18 and the page is
    // "/FlushLog".
    const std::string rest = at == std::string::npos ? std::string() : uri.substr(at + sizeof kConfirmQuery - 1);
    if (!IsHexText(rest)) {
        *page = uri;
        // Text after the query that is not hexadecimal leaves the address whole and the token
        // empty, which IsToken refuses for its length.
        token->clear();
        return;
    }
    *page = uri.substr(0, at);
    *token = rest;
}

// Builds the page that asks before a change: a sentence saying what the address does, as a link to
// the same address with the token added. Following the link comes back through HandleGet, where
// the token lets the change run.
std::string MyHttpRequestHandler::ConfirmationPage(const std::string& uri, const std::string& token) {
    const PageRow* row = MatchRow(uri);
    std::string change = row == nullptr ? uri : row->change;
    const std::string prefix = row == nullptr ? "" : row->uri;
    // What the address asks for in particular: the level, the key and value.
    if (row != nullptr && !row->exact && uri.size() > prefix.size()) {
        // The slash after the prefix is left out of the sentence. For "/ChangeLogLevel/3" the
        // prefix is 15 characters long, the argument starts at 16, and the text becomes "Set the
        // log level: 3".
        const std::size_t from = uri[prefix.size()] == '/' ? prefix.size() + 1 : prefix.size();
        change += ": " + uri.substr(from);
    }
    // Escaped after the parts are joined, because the address comes from the client and ends up
    // inside an attribute.
    const std::string link = HtmlText::Escape(uri + kConfirmQuery + token);
    return "<!DOCTYPE html><head><meta charset=\"UTF-8\"/><title>Confirm</title></head>"
           "<p>This address changes the logger. Change it only if you opened it yourself.</p>"
           "<p><a id=\"confirm\" href=\"" + link + "\">" + HtmlText::Escape(change) + "</a></p>";
}

// Chooses the page by the table's address but passes the full one to the two pages that read an
// argument from it. A page that changes something does so right here, so the confirmation must be
// settled before this call.
std::string MyHttpRequestHandler::Page(const std::string& uri) {
    const std::string page = MatchPage(uri);
    if (page == "/GetLog") return GetLogFile(FileUtil::GetInstance()->GetLoggerLogPath());
    if (page == "/GetOutputScheduleLog") {
        // Lines still buffered are written out first, so that the file read next holds them.
        OutputScheduleLog::Flush();
        return GetLogFile(FileUtil::GetInstance()->GetOutputScheduleLogPath());
    }
    if (page == "/ChangeLogLevel") return ChangeLogLevel(uri);
    if (page == "/ChangeLoggerSetting") return ChangeLoggerSetting(uri);
    if (page == "/GetLoggerSettings") return GetLoggerSettings();
    if (page == "/ResetLogger") return ResetLogger();
    if (page == "/FlushLog") return FlushLog();
    if (page == "/ShowReceiveValue") return ShowReceiveValue::CreateHtml();
    if (page == "/OutputScheduleInfo") return GetOutputScheduleInfo();
    if (page == "/GetOutputControlFileList") {
        return GetOutputControlFileList(FileUtil::GetInstance()->GetOutputScheduleLogDirPath());
    }
    return kUnknownRequest;
}

// Reads the file line by line into one page in memory, so the reply grows with the log.
std::string MyHttpRequestHandler::GetLogFile(const std::string& path) {
    std::string page = "<pre style=\"word-wrap: break-word; white-space: pre-wrap;\">";
    std::ifstream in(path);
    if (!in.is_open()) {
        LoggerLog::Debug(kTag, "Catch the exception ");
        return page;
    }
    std::string line;
    while (std::getline(in, line)) {
        // The notes that the regular flushes leave are skipped; they would crowd out the lines of
        // interest.
        if (line.find("INFO] FLUSH") != std::string::npos) continue;
        // Escaping makes markup inside a log line show as text instead of becoming part of the
        // page.
        page += HtmlText::Escape(line) + "\n";
    }
    return page + "</pre>";
}

std::string MyHttpRequestHandler::ChangeLogLevel(const std::string& uri) {
    // Only the last character counts, and only when it is a digit.
    const std::string text = !uri.empty() && uri.back() >= '0' && uri.back() <= '9' ? uri.substr(uri.size() - 1) : uri;
    std::int32_t error = 0;
    const std::int32_t level = StringUtil::ToInt(text, &error);
    // Levels 0 to 4 are taken. "/ChangeLogLevel/7" answers FAILURE with nothing changed, while
    // "/ChangeLogLevel/12" counts as level 2 by its last digit.
    if (error != 0 || level < 0 || level > 4) return "FAILURE";
    // The three loggers are told directly, besides the setting being stored, so the new level does
    // not depend on the settings being read again.
    LoggerLog::SetLevel(level);
    LoggerAnalogLog::SetLevel(level);
    OutputScheduleLog::SetLevel(level);
    LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", text);
    return "SUCCESS";
}

bool MyHttpRequestHandler::IsTunableSetting(const std::string& key) {
    return LoggerSettingXmlManager::IsTunableKey(key);
}

std::string MyHttpRequestHandler::ChangeLoggerSetting(const std::string& uri) {
    static const std::string kPrefix = "/ChangeLoggerSetting/";
    // The table matches this page by its prefix without a closing slash, so
    // "/ChangeLoggerSettingX" also gets here and is turned away.
    if (uri.compare(0, kPrefix.size(), kPrefix) != 0) return "FAILURE";
    const std::string rest = uri.substr(kPrefix.size());
    // The first slash parts key and value, so a value may hold slashes itself:
    // "/ChangeLoggerSetting/A/b/c" gives key "A" and value "b/c". Neither is URL-decoded in this
    // method.
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos) return "FAILURE";
    const std::string key = rest.substr(0, slash);
    const std::string value = rest.substr(slash + 1);
    // The key is checked before its value, and a key outside the tunable ones is refused whatever
    // the value is.
    if (!IsTunableSetting(key)) {
        LoggerLog::Warning(kTag, "Refused setting change [" + LogText(key) + "]");
        return "FAILURE";
    }
    // The rule the file's value meets at load: a value it would refuse is
    // neither stored nor written.
    if (!LoggerSettingXmlManager::IsValidValue(key, value)) {
        LoggerLog::Warning(kTag, "Refused setting value [" + LogText(key) + "] [" + LogText(value) + "]");
        return "FAILURE";
    }
    return LoggerSettingXmlManager::GetInstance()->SetValue(key, value) ? "SUCCESS" : "FAILURE";
}

std::string MyHttpRequestHandler::GetLoggerSettings() {
    std::string page = std::string("<!DOCTYPE html><title>LoggerSetting</title>") + kTable;
    for (const auto& entry : LoggerSettingXmlManager::GetInstance()->GetAllValues()) {
        // The stars have a fixed number, so the page shows neither the password nor its length.
        const std::string value = entry.first == "SFTPPass" ? "********" : entry.second;
        page += "<tr><td>" + HtmlText::Escape(entry.first) + "</td><td>" + HtmlText::Escape(value) + "</td></tr>";
    }
    return page + "</table>";
}

std::string MyHttpRequestHandler::ResetLogger() {
    // Built here and never sent: this page releases it.
    const Poco::AutoPtr<ServerSendCommandRequest> request(ServerSendCommandRequestCreator::CreateSettingEditEndForLogger());
    if (request.isNull()) return "Default SystemSetting.xml not found.";
    ReceiveRequestCommandExecutor executor;
    // The message runs through the same executor as a posted command, inside this process, and the
    // command's reply becomes the page.
    return executor.Execute(request->GetMessage());
}

std::string MyHttpRequestHandler::FlushLog() {
    FlushAllLogs();
    OutputControlManager::GetInstance()->FlushLog();
    // Flushed a second time so that lines added during the manager's call reach the file too.
    OutputScheduleLog::Flush();
    return "Log flush success.";
}

// Builds the page section by section: the current rate, the system settings, the stored control
// information and the schedule of seven days. It returns early when there is no control
// information or no schedule row.
std::string MyHttpRequestHandler::GetOutputScheduleInfo() {
    std::string page = "<!DOCTYPE html><head><meta charset=\"UTF-8\"/></head><title>Output control info</title>";
    try {
        const TimeStamp now(Clock::Now());
        char rate[32];
        std::snprintf(rate, sizeof rate, "%d", static_cast<int>(OutputControlManager::GetInstance()->GetCurrentRate()));
        page += "<h1>現在の出力</h1><p style=\"font-size:1.5em;\">" + LocalTime(now) + " (JST)   " + rate + " %</p>";

        SystemSettingXmlManager* settings = SystemSettingXmlManager::GetInstance();
        page += std::string("<h1>SystemSetting.xml</h1>") + kTable + "<tr><td>発電所ID</td><td>" +
                HtmlText::Escape(settings->GetOutputControlPlantId()) + "</td></tr><tr><td>スタンドアローン</td><td>" +
                HtmlText::Escape(settings->GetOutputControlStandAlone()) + "</td></tr></table>";

        OutputControlUpdateScheduleInfoData info;
        OutputControlUpdateScheduleInfoDatabase::GetInstance()->GetUpdateScheduleInfo(info);
        // An empty plant id stands for no stored information, and the schedule is then not looked
        // up.
        if (info.plantId.empty()) return page + "出力制御設定 なし";
        const std::string last = LocalTime(info.lastUpdateTime);
        // An epoch time of 0 means that no next update is set; the cell stays blank instead of
        // showing a date in 1970.
        const std::string next = info.nextUpdateTime.GetTimestamp().epochTime() == 0 ? "" : LocalTime(info.nextUpdateTime);
        char flag[64];
        std::snprintf(flag, sizeof flag, "%d", static_cast<int>(info.fixedScheduleUpdateFlag));
        page += std::string("<h1>出力制御情報</h1>") + kTable + "<tr><td>発電所ID</td><td>" +
                HtmlText::Escape(info.plantId) + "</td></tr><tr><td>最終更新日時(JST)</td><td>" + last +
                "</td></tr><tr><td>次回更新日時(JST)</td><td>" + next +
                "</td></tr><tr><td>固定スケジュール更新フラグ</td><td>" + flag +
                "</td></tr><tr><td>固定スケジュール更新必要か</td><td>" +
                (info.isNeedUpdateFixedSchedule ? "TRUE" : "FALSE") + "</td></tr></table>";

        TimeStamp begin(now.GetTimestamp());
        // The range runs from today's midnight in JST to one second before the midnight seven days
        // later: from day 1 at 00:00:00 to day 7 at 23:59:59. Without the second taken off, a row
        // at the closing midnight could add an eighth day.
        begin.TruncateToJstDay();
        TimeStamp end(begin.GetTimestamp());
        end.Add(Poco::Timespan::DAYS, 7);
        end.Add(Poco::Timespan::SECONDS, -1);
        page += "<h1>出力制御スケジュール (JST)</h1>";
        const OutputControlScheduleDatabase::EntryList rows =
            OutputControlScheduleDatabase::GetInstance()->GetOCtlSDBFromDate(begin, end);
        if (rows.empty()) return page + "<p>出力制御スケジュール なし</p>";
        CreateScheduleTable(page, rows);
    } catch (const Poco::Exception& e) {
        // A failure in one section keeps what was built before it, so the reader still gets the
        // earlier sections.
        LoggerLog::Error(kTag, "GetOCtlInf err. [" + e.displayText() + "]");
    }
    return page;
}

// Appends one table row per day and one column per half hour. The rows may come in any order,
// because they are first gathered by day and slot and the bounds are found along the way.
void MyHttpRequestHandler::CreateScheduleTable(std::string& page, const std::vector<OutputControlScheduleData>& rows) {
    page += kTable;
    if (rows.empty()) {
        page += "</table>";
        return;
    }
    // Rate by JST day and half hour; a later row of one cell replaces an
    // earlier one, so that two rows in one cell do not shift the rest of
    // the week.
    std::map<std::int64_t, std::map<int, std::int32_t>> cells;
    std::int64_t first_day = 0;
    std::int64_t last_day = 0;
    int last_slot = 0;
    bool first = true;
    for (const OutputControlScheduleData& row : rows) {
        // Epoch time 1700000000 becomes 1700032400 after the shift, which is day 19676 with 26000
        // seconds left, so slot 14, the column headed 07:00.
        const std::int64_t shifted = static_cast<std::int64_t>(row.time.GetTimestamp().epochTime()) + kJstOffsetSeconds;
        const std::int64_t day = FloorDiv(shifted, kDaySeconds);
        const int slot = static_cast<int>((shifted - day * kDaySeconds) / kSlotSeconds);
        cells[day][slot] = row.controlRate;
        if (first || day < first_day) first_day = day;
        // last_slot belongs to the latest day only: a later day replaces it even with a smaller
        // slot, while on the same day the larger slot wins. The first flag keeps the starting
        // zeros from counting as a real day.
        if (first || day > last_day || (day == last_day && slot > last_slot)) {
            last_day = day;
            last_slot = slot;
        }
        first = false;
    }

    page += "<tr><th>日付</th>";
    for (int slot = 0; slot < kSlotsPerDay; ++slot) {
        char heading[32];
        // Two slots make an hour: slot 17 gives 17 / 2 = 8 and (17 % 2) * 30 = 30, so "08:30".
        std::snprintf(heading, sizeof heading, "<th>%02d:%02d</th>", slot / 2, (slot % 2) * 30);
        page += heading;
    }
    page += "</tr>";
    // Walks each day between the bounds, not just the days found, so a day without data still gets
    // its row of blank cells.
    for (std::int64_t day = first_day; day <= last_day; ++day) {
        // The day number already contains the shift to JST, so formatting its midnight as UTC
        // prints the JST date: 19676 gives "11/15".
        const Poco::Timestamp midnight = Poco::Timestamp::fromEpochTime(static_cast<std::time_t>(day * kDaySeconds));
        page += "<tr><td>" + Poco::DateTimeFormatter::format(midnight, "%m/%d") + "</td>";
        const auto found = cells.find(day);
        // The last day's row ends at its last filled slot; the earlier days get all 48 cells.
        const int slots = day == last_day ? last_slot + 1 : kSlotsPerDay;
        for (int slot = 0; slot < slots; ++slot) {
            const std::map<int, std::int32_t>* of_day = found == cells.end() ? nullptr : &found->second;
            const auto cell = of_day ? of_day->find(slot) : std::map<int, std::int32_t>::const_iterator();
            // The null test must come first: for a day without data, cell is an iterator that
            // belongs to no map and must not be compared.
            if (of_day == nullptr || cell == of_day->end()) {
                page += "<td></td>";
                continue;
            }
            char text[80];
            // 100 is shown plainly; other rates are in red so that a limited half hour stands out.
            if (cell->second == 100) {
                std::snprintf(text, sizeof text, "<td>%d</td>", static_cast<int>(cell->second));
            } else {
                std::snprintf(text, sizeof text, "<td><font color=\"#FF0000\">%d</font></td>",
                              static_cast<int>(cell->second));
            }
            page += text;
        }
        page += "</tr>";
    }
    page += "</table>";
}

// Flushes the logs, copies the files of the folder into the temporary log folder and lists the
// copies. The lock is held to the end, because a second request would empty the folder while this
// one is still filling it.
std::string MyHttpRequestHandler::GetOutputControlFileList(const std::string& folder) {
    std::lock_guard<std::mutex> one_at_a_time(file_list_mutex);
    FlushAllLogs();
    // Asks the output-control daemon to write its log out; its answer does
    // not matter here.
    OutputControlManager::GetInstance()->FlushLog();
    OutputScheduleLog::Flush();

    const std::string temporary = FileUtil::GetTemporaryLogDirPath();
    std::string page = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + kTable +
                       "<tr><th>file path</th><th>time stamp</th></tr>";
    // The folder is emptied and filled: it must be this process's own real
    // folder, never a link planted in its place.
    FileUtil::CreateDirectory(temporary, true);
    struct stat status {};
    // lstat looks at the entry itself, where stat would follow a link. The entry must be a
    // directory owned by this process's effective user, and it must accept the mode that shuts out
    // other users; otherwise nothing is removed or copied.
    if (::lstat(temporary.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
        ::chmod(temporary.c_str(), 0700) != 0) {
        LoggerLog::Error(kTag, "GetOCtlFlList err. [temporary log folder is not a folder of its own][" +
                                   LogSafeText::Escape(temporary) + "]");
        return page + "</table>";
    }
    // Must stay after the check above, since it deletes what the folder holds.
    FileUtil::RemoveAllFiles(temporary);
    try {
        std::vector<std::string> names;
        Poco::File(folder).list(names);
        if (!names.empty()) {
            std::map<std::string, Poco::Timestamp> modified;
            // Times are read from the original files before the copy, so the list does not depend
            // on what times the copies get.
            for (const std::string& name : names) modified[name] = Poco::File(folder + "/" + name).getLastModified();
            // Rows are written only when the copy succeeded, because each names the path of a
            // copy.
            if (FileUtil::CopyAllFiles(folder, temporary)) {
                for (const std::string& name : names) {
                    page += "<tr><td>" + HtmlText::Escape(temporary + "/" + name) + "</td><td>" +
                            Poco::DateTimeFormatter::format(modified[name], "%Y-%m-%d %H:%M:%S %Z") + "</td></tr>";
                }
            }
        }
    } catch (const Poco::Exception& e) {
        // An exception, such as for a source folder that cannot be listed, is logged; the page
        // then closes with the rows it has.
        LoggerLog::Error(kTag, "GetOCtlFlList err. [" + e.displayText() + "][" + std::to_string(e.code()) + "]");
    }
    return page + "</table>";
}

// Makes client or command text fit for a log line: cuts it, replaces the SFTP password with stars,
// then escapes it. Masking has to come before escaping, which could change the password's
// characters and hide it from the search.
std::string MyHttpRequestHandler::LogText(const std::string& text) {
    // For a password of 10 characters the cut falls at 4096 + 6 * 10 + 1 = 4157 characters. The
    // factor 6 is the length of the longest character reference written below, that of a quotation
    // mark or an apostrophe.
    const std::string secret = FoundationSettings::Get().sftp_pass;
    // Only the part a log line shows is masked and escaped: a request of
    // megabytes is not copied whole for it. The slack keeps a secret that
    // straddles the cut masked.
    std::string masked = text.substr(0, kLogLimit + 6 * secret.size() + 1);
    // In a request the secret may stand as it is or written with character
    // references.
    std::string escaped;
    for (const char c : secret) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&apos;";
                break;
            default:
                escaped += c;
        }
    }
    for (const std::string& form : {secret, escaped}) {
        // Empty text is found at each position, so without this test the loop would keep inserting
        // stars when no password is set.
        if (form.empty()) continue;
        // The search goes on behind the four stars just written, so a password that itself
        // contains stars cannot be found again in them and the loop ends.
        for (std::size_t at = masked.find(form); at != std::string::npos; at = masked.find(form, at + 4)) {
            masked.replace(at, form.size(), "****");
        }
    }
    return LogSafeText::Escape(masked, kLogLimit);
}

// Runs the checks that GET and POST share, the client's address first, so that a client outside
// the allowed networks learns nothing about methods or pages.
void MyHttpRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request,
                                         Poco::Net::HTTPServerResponse& response) {
    // Declared before the first check so that refused requests are counted as well and the
    // server's stop waits for their replies too.
    const ActiveRequest active(*state_);
    using Status = Poco::Net::HTTPResponse;
    HttpClientSocketImpl* connection = HttpClientSocketImpl::Of(request);
    const HttpRequestGuard& guard = state_->Guard();
    if (!guard.IsClientAllowed(request.clientAddress().host())) {
        LoggerLog::Warning(kTag, "Refused client [" + request.clientAddress().host().toString() + "]");
        // Each refusal switches the deadlines first; otherwise the time left for reading would
        // also bound the writing.
        BeginReply(connection, state_->Limits());
        Refuse(response, Status::HTTP_FORBIDDEN);
        return;
    }
    const std::string& method = request.getMethod();
    if (method != Poco::Net::HTTPRequest::HTTP_GET && method != Poco::Net::HTTPRequest::HTTP_POST) {
        BeginReply(connection, state_->Limits());
        // A 405 reply has to name the methods that are accepted.
        response.set("Allow", "GET, POST");
        Refuse(response, Status::HTTP_METHOD_NOT_ALLOWED);
        return;
    }
    if (!guard.IsSameSite(request)) {
        LoggerLog::Warning(kTag, "Refused cross-site request [" + LogText(request.getURI()) + "]");
        BeginReply(connection, state_->Limits());
        Refuse(response, Status::HTTP_FORBIDDEN);
        return;
    }
    if (method == Poco::Net::HTTPRequest::HTTP_GET) {
        HandleGet(request, response, connection);
    } else {
        HandlePost(request, response, connection);
    }
}

void MyHttpRequestHandler::HandleGet(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                                     HttpClientSocketImpl* connection) {
    LoggerLog::Debug(kTag, "Get rq [" + LogText(request.getURI()) + "]");
    std::string uri;
    std::string token;
    // The token is split off before the table is searched; with it still attached, an exact row
    // such as "/FlushLog" would not match.
    SplitConfirmation(request.getURI(), &uri, &token);
    // A browser may have been sent here by a page of any site: a page that
    // changes something asks first, unless the browser tells that this site
    // sent it or the address carries this start's token.
    const bool confirm = ChangesState(uri) && HttpRequestGuard::IsBrowser(request) &&
                         !HttpRequestGuard::IsFromThisSite(request) && !state_->IsToken(token);
    if (confirm) LoggerLog::Warning(kTag, "Confirmation asked [" + LogText(uri) + "]");
    // The body is complete before the head is sent, and a change has already been carried out by
    // then. A confirmation page leaves Page uncalled, so nothing has changed yet.
    const std::string body = confirm ? ConfirmationPage(uri, state_->Token()) : Page(uri);
    // Comes after the page is built, so that slow work does not use up the time for writing.
    BeginReply(connection, state_->Limits());
    SetPageHeaders(response);
    // The confirmation page contains the token, so caches are told not to keep it.
    if (confirm) response.set("Cache-Control", "no-store");
    std::ostream& out = response.send();
    out << body << "\n";
    out.flush();
}

// Reads the body into text and returns true, or sends the refusal itself and returns false, after
// which the caller must not write to the response.
bool MyHttpRequestHandler::ReadBody(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                                    HttpClientSocketImpl* connection, std::string* text) {
    using Status = Poco::Net::HTTPResponse;
    const HttpConnectionLimits& limits = state_->Limits();
    const auto refuse = [&](Status::HTTPStatus status, const std::string& why) {
        LoggerLog::Warning(kTag, why);
        BeginReply(connection, limits);
        Refuse(response, status);
        return false;
    };

    // The waiting room refused every other framing: one plain length, or
    // chunked.
    const bool chunked = request.getChunkedTransferEncoding();
    const std::streamsize declared = request.hasContentLength() ? request.getContentLength64() : 0;
    // An oversized declared length is refused before a byte of the body is read; a chunked body
    // has no length to check and is measured after reading.
    if (declared > 0 && static_cast<std::uint64_t>(declared) > state_->MaxBodySize()) {
        return refuse(Status::HTTP_REQUEST_ENTITY_TOO_LARGE, "Refused body of " + std::to_string(declared) + " bytes");
    }
    const std::size_t length = declared > 0 ? static_cast<std::size_t>(declared) : 0;

    // The waiting room had the small bodies arrive with the head; a larger
    // one keeps a server thread while it comes, so few may at a time.
    const bool large = chunked || length > limits.early_body;
    // Claimed after the size check, so a body refused for its length does not take up a slot. Once
    // claimed, the slot is given back below, before the outcome is judged.
    if (large && !state_->BeginLargeBody()) {
        return refuse(Status::HTTP_SERVICE_UNAVAILABLE, "Refused body: too many large bodies arriving");
    }
    // One byte beyond the bound tells a body that just fits from one that is too long: with a
    // bound of 8388608 bytes, reading stops at 8388609 and the check at the end refuses it.
    const std::size_t limit = chunked ? state_->MaxBodySize() + 1 : length;
    // Read as it arrives: memory follows what the client really sends. The
    // stream turns a failed read (the deadline, a broken chunk) into its bad
    // state.
    std::vector<char> chunk(std::min(std::max<std::size_t>(limit, 1), kReadChunk));
    std::istream& in = request.stream();
    while (text->size() < limit) {
        // Never asks for more than is left, so the read does not wait for bytes past the declared
        // length. A body of 100000 bytes is read as 65536 and then 34464.
        in.read(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), limit - text->size())));
        // The count matters rather than the stream's state: a last short read sets the fail state
        // but still delivers bytes.
        const std::streamsize got = in.gcount();
        // Nothing read means the end of the body or a failure; the checks after the loop tell them
        // apart.
        if (got <= 0) break;
        text->append(chunk.data(), static_cast<std::size_t>(got));
    }
    if (large) state_->EndLargeBody();
    // Asked before the stream's bad state, because a passed deadline causes that state too and
    // should be answered with 408 instead of 400.
    if (connection != nullptr && connection->ReadDeadlinePassed()) {
        return refuse(Status::HTTP_REQUEST_TIMEOUT, "Refused request: not received in time");
    }
    if (in.bad()) return refuse(Status::HTTP_BAD_REQUEST, "Refused body: unreadable");
    if (chunked && text->size() > state_->MaxBodySize()) {
        return refuse(Status::HTTP_REQUEST_ENTITY_TOO_LARGE, "Refused chunked body over the limit");
    }
    return true;
}

// Reads the command text, runs it and sends the reply as XML. The origin check comes before the
// body is read, so a refused post costs no reading.
void MyHttpRequestHandler::HandlePost(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                                      HttpClientSocketImpl* connection) {
    // A browser never posts a command for a page of the logger: a post it
    // makes came from a page of another site.
    if (HttpRequestGuard::IsBrowser(request) && !HttpRequestGuard::IsFromThisSite(request)) {
        LoggerLog::Warning(kTag, "Refused browser command without this site's origin");
        BeginReply(connection, state_->Limits());
        Refuse(response, Poco::Net::HTTPResponse::HTTP_FORBIDDEN);
        return;
    }
    // Without a Content-Length the body is empty.
    std::string text;
    // On false the refusal has already been sent.
    if (!ReadBody(request, response, connection, &text)) return;
    // The command text ends at its first zero byte, as a C string does; what follows is dropped
    // before logging and running it.
    const auto zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);

    LoggerLog::Debug(kTag, "RcvRq [" + LogText(text) + "]");
    ReceiveRequestCommandExecutor executor;
    // The command runs on this server thread, and the reply starts only when it has returned.
    const std::string reply = executor.Execute(text);
    text.clear();
    // clear alone keeps the memory reserved; this asks for a body of possibly megabytes to be
    // given back before a slow client takes the reply.
    text.shrink_to_fit();

    // The time for writing starts here, after the command, however long that took.
    BeginReply(connection, state_->Limits());
    response.setStatus(Poco::Net::HTTPResponse::HTTP_OK);
    response.setContentType("text/xml");
    std::ostream& out = response.send();
    out << reply;
    out.flush();
    LoggerLog::Debug(kTag, "Responce [" + LogText(reply) + "]");
}

}  // namespace orvf
