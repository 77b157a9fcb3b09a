#include "foundation/DeviceUtility.h"

#include <algorithm>

#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/ProcessRunner.h"
#include "foundation/StdoutEcho.h"
#include "foundation/StringUtil.h"

namespace orvf {

namespace {
const std::string kTag = "DevUtl";
const std::string kBoardTool = "/usr/local/bin/substratecode-generator";
// The tool's output has always been read through a 32-byte line buffer: a
// longer line arrives in pieces of at most 31 characters and the serial is
// the last piece. Kept so that the serial stays the same text.
const std::size_t kChunkLength = 31;
}  // namespace

std::string DeviceUtility::GetBoardSerial() {
    const ProcessResult result = ProcessRunner::GetShared()->Run(
        {FileUtil::Rooted(kBoardTool)}, true, ProcessRunner::kDefaultMaxOutput, std::chrono::seconds(10));
    if (!result.started || result.timed_out) {
        LoggerLog::Fatal(kTag, "popen substratecode-generator err.");
        return "";
    }
    const std::string& output = result.output;
    std::string last_chunk;
    std::size_t position = 0;
    while (position < output.size()) {
        const std::size_t newline = output.find('\n', position);
        const std::size_t line_end = newline == std::string::npos ? output.size() : newline + 1;
        const std::size_t length = std::min(line_end - position, kChunkLength);
        last_chunk = output.substr(position, length);
        // Standard output may be a pipe nobody reads: never wait for it.
        StdoutEcho::Write(last_chunk);
        position += length;
    }
    return StringUtil::Trim(last_chunk);
}

}  // namespace orvf
