#pragma once

// What the tests of the summary road share: times on the program clock, the
// plant settings with a cloud URL, and the rows of a summary day file as the
// sqlite3 program reads them.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "database/SummaryDatabase.h"
#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/ProcessRunner.h"
#include "foundation/TimeStamp.h"
#include "foundation/XmlNode.h"
#include "settings/SystemSettingXmlManager.h"

namespace orvf {
namespace summary_flow {

inline std::shared_ptr<TimeStamp> At(const std::string& text) { return TimeStamp::ParseDateTime(text); }

inline void SetClock(const std::string& text) { Clock::Set(At(text)->GetTimestamp()); }

inline void AdvanceSeconds(long long seconds) {
    Clock::Advance(static_cast<Poco::Timestamp::TimeDiff>(seconds) * 1000000);
}

// The lines the sqlite3 program prints for the statement ("a|b|c" per row),
// waiting for a lock the daemon holds at that moment.
inline std::vector<std::string> Query(const std::string& path, const std::string& sql) {
    const ProcessResult result = ProcessRunner::GetInstance()->Run(
        {"/usr/bin/sqlite3", "-cmd", ".timeout 10000", path, sql}, true, 64 * 1024 * 1024, std::chrono::seconds(60));
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exit_status, 0) << sql << ": " << result.output;
    std::vector<std::string> lines;
    std::istringstream in(result.exit_status == 0 ? result.output : std::string());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The card's day file of a date ("20240501").
inline std::string DayFile(const std::string& date) {
    return FileUtil::GetInstance()->GetSummaryDbDirPath() + "/measurement_log_" + date + ".db";
}

// "commonId|time|value|scale|fs|deviceId|sent" per row, by key.
inline std::vector<std::string> Rows(const std::string& file, const std::string& where = "") {
    if (!FileUtil::Exists(file)) return {};
    return Query(file, "SELECT commonId, time, value, scale, fs, deviceId, sent FROM measurement_log" +
                                 (where.empty() ? std::string() : " WHERE " + where) + " ORDER BY commonId, time;");
}

inline int Count(const std::string& file, const std::string& where = "") {
    if (!FileUtil::Exists(file)) return 0;
    const std::vector<std::string> lines =
        Query(file, "SELECT COUNT(*) FROM measurement_log" + (where.empty() ? std::string() : " WHERE " + where) + ";");
    return lines.empty() ? -1 : std::stoi(lines.front());
}

// Plant settings with the cloud at url, the summary period code, one
// channel with one PCS (so the settings are complete) and more of the
// general part when given.
inline std::string PlantText(const std::string& url, int period_code = 2, const std::string& general = "") {
    return R"(<logger loggerId="L1" plantId="P1" serial="S1"><general><serverUrl>)" + url +
           "</serverUrl><cloudCooperation>1</cloudCooperation><system><summaryPeriod>" +
           std::to_string(period_code) + "</summaryPeriod></system>" + general +
           R"(</general><channelList maxDeviceId="31"><channel no="1"><addressList><address no="1">)"
           R"(<deviceId>1</deviceId><deviceName>PCS-1</deviceName><type>PCS</type></address></addressList>)"
           R"(</channel></channelList></logger>)";
}

inline void LoadPlant(const std::string& url, int period_code = 2, const std::string& general = "") {
    ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(
        XmlNode::ParseString(PlantText(url, period_code, general))));
}

// Writes the summary database's cache into its day files.
inline void Flush() { ASSERT_TRUE(SummaryDatabase::GetInstance()->WriteCacheLogDat(TimeStamp::Now())); }

}  // namespace summary_flow
}  // namespace orvf
