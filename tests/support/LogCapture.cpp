/*
 * Lowers the log level in the shared foundation settings, opens the log, and reads the files back
 * from disk once it is closed. The level is set before Init so that it holds from the first line.
 */
#include "support/LogCapture.h"

#include "foundation/FileUtil.h"
#include "foundation/FoundationSettings.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"

namespace orvf {

LogCapture::LogCapture() {
    FoundationSettings::Values values = FoundationSettings::Get();
    values.log_level = 0;
    FoundationSettings::Set(values);
    LoggerLog::Init();
    open_ = true;
}

LogCapture::~LogCapture() {
    if (open_) LoggerLog::Close();
}

std::string LogCapture::Finish() {
    if (open_) LoggerLog::Close();
    // Keeps the destructor from closing the facade a second time.
    open_ = false;
    FileUtil* files = FileUtil::GetInstance();
    const std::string folder = files->GetLogDirPath();
    all_logs_.clear();
    for (const std::string& name : FileUtil::ListFiles(folder)) all_logs_ += StringUtil::ReadFile(folder + "/" + name);
    return StringUtil::ReadFile(files->GetLoggerLogPath());
}

// Matches do not overlap: "aa" occurs twice in "aaaa". An empty part would be found at the same
// position forever, hence the early 0.
std::size_t LogCapture::Count(const std::string& text, const std::string& part) {
    if (part.empty()) return 0;
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

}  // namespace orvf
