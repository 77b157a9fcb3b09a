/*
 * Gathers the measurement values still to be logged, formats them as CSV lines, removes old files
 * and writes one new file. WriteLog holds the mutex through the whole sequence, so two threads
 * cannot interleave their counting, deleting and naming. The folder is prepared before values are
 * taken, so a folder failure returns without touching them. Folder and maximum are fixed when the
 * instance is built.
 */
#include "upload/ZelOutputLog.h"

#include <Poco/RegularExpression.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "foundation/AtomicFile.h"
#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"
#include "message/MeasurementValue.h"
#include "upload/DeviceValueCollector.h"
#include "upload/ZelSettingXmlManager.h"

namespace orvf {

namespace {

const std::string kTag = "ZelOtLog";
// "log_" + 14 digits + "_" + 2 digits + ".csv".
constexpr std::size_t kNameLength = 25;
constexpr int kMaxSameSecond = 99;
constexpr int kNewFileMode = 0644;

}  // namespace

// The settings give the folder with its dot steps resolved.
ZelOutputLog::ZelOutputLog()
    : directory_(FileUtil::Rooted(ZelSettingXmlManager::GetInstance()->GetLoggingDirectory())),
      max_number_of_log_(ZelSettingXmlManager::GetInstance()->GetMaxNumberOfLog()) {}

ZelOutputLog::~ZelOutputLog() = default;

ZelOutputLog* ZelOutputLog::GetInstance() { return Singleton<ZelOutputLog>::Get(); }

void ZelOutputLog::ResetInstanceForTest() { Singleton<ZelOutputLog>::Reset(); }

void ZelOutputLog::WriteLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!FileUtil::CreateDirectory(directory_, true)) {
        LoggerLog::Info(kTag, "ZEL IF create directory failed." + directory_);
        return;
    }
    if (!FileUtil::CanWrite(directory_) && !FileUtil::SetWritable(directory_, true)) {
        LoggerLog::Info(kTag, "ZEL IF directory No write permission." + directory_);
        return;
    }
    DeviceValueCollector::RecordList records;
    DeviceValueCollector::GetZelMeasurementValues(records);
    std::string text;
    for (const auto& record : records) {
        std::int32_t device_id = 0;
        double summary_value = 0.0;
        std::int32_t scale = 0;
        if (!record.value || !record.value->TakeForCsvOutput(&device_id, &summary_value, &scale)) continue;
        char line[512];
        // %f writes six decimals whatever the scale, so 1.5 becomes 1.500000; the scale goes out
        // as its own column.
        std::snprintf(line, sizeof line, "%d,%s,%s,%f,%d\n", static_cast<int>(device_id),
                      record.value->GetMeasurementId().c_str(), record.value->GetBranchNo().c_str(), summary_value,
                      static_cast<int>(scale));
        text += line;
    }
    // This test comes before the deletion, so a call without new values removes no file.
    if (text.empty()) return;
    DeleteOldFiles();
    WriteNewFile(text);
}

void ZelOutputLog::DeleteOldFiles() {
    static const Poco::RegularExpression pattern("^log_([0-9]{14})_([0-9]{2})\\.csv$");
    std::vector<std::string> names;
    for (const std::string& name : FileUtil::ListFiles(directory_)) {
        // Names of another shape neither count towards the maximum nor get deleted here.
        if (name.size() == kNameLength && pattern.match(name)) names.push_back(name);
    }
    // Age is judged by name: the fixed-width time comes first, then the number, so _02 follows _01
    // of the same second.
    std::sort(names.begin(), names.end());
    // The added one makes room for the file about to be written: 1000 files with a maximum of 1000
    // give 1 to delete, 999 give 0. The sum is signed, so a small folder gives a negative count
    // and skips the loop. The maximum is at least 10, which keeps the index inside names.
    const long excess = static_cast<long>(names.size()) + 1 - max_number_of_log_;
    for (long i = 0; i < excess; ++i) {
        const std::string path = directory_ + "/" + names[static_cast<std::size_t>(i)];
        if (FileUtil::RemoveFile(path, false)) {
            LoggerLog::Debug(kTag, "ZEL IF log file delete.[" + path + "]");
        } else {
            // A failed removal is not retried here, and the new file is still written.
            LoggerLog::Debug(kTag, "ZEL IF log file delete failed.[" + path + "]");
        }
    }
}

void ZelOutputLog::WriteNewFile(const std::string& text) {
    const std::string time = TimeStamp::Now()->ToLocalString();
    std::string path;
    for (int number = 1;; ++number) {
        if (number > kMaxSameSecond) {
            LoggerLog::Debug(kTag, "ZEL csv same file nn 00-99");
            return;
        }
        char name[64];
        std::snprintf(name, sizeof name, "log_%s_%02d.csv", time.c_str(), number);
        path = directory_ + "/" + name;
        // Takes the first free number of this second. The mutex held by WriteLog keeps another
        // thread from choosing the same name between this test and the write.
        if (!FileUtil::Exists(path)) break;
    }
    std::string failure;
    switch (AtomicFile::Replace(path, text, kNewFileMode, &failure)) {
        case AtomicFile::Result::kOk:
            LoggerLog::Debug(kTag, "ZEL IF log file created.[" + path + "]");
            break;
        case AtomicFile::Result::kCreateFailed:
            LoggerLog::Info(kTag, "ZEL IF log file open failed.[" + path + "], message[" + failure + "]");
            break;
        case AtomicFile::Result::kWriteFailed:
            LoggerLog::Debug(kTag, "ZEL IF log file write failed.[" + path + "], message[" + failure + "]");
            break;
    }
}

}  // namespace orvf
