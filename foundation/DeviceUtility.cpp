#include "foundation/DeviceUtility.h"

#include <algorithm>
#include <memory>
#include <mutex>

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
// The tool answers at once on a healthy board; one that hangs must not hold
// up the start.
constexpr std::chrono::milliseconds kBoardToolTimeout{std::chrono::seconds(3)};

// The answer of the tool, with the runner that ran it: a test that puts
// another runner in place gets a lookup of its own.
struct SerialCache {
    std::mutex mutex;
    std::weak_ptr<ProcessRunner> runner;
    bool known = false;
    std::string serial;
};

SerialCache& Cache() {
    static SerialCache cache;
    return cache;
}

std::string LookUpBoardSerial(ProcessRunner& runner) {
    const ProcessResult result =
        runner.Run({FileUtil::Rooted(kBoardTool)}, true, ProcessRunner::kDefaultMaxOutput, kBoardToolTimeout);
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

}  // namespace

std::string DeviceUtility::GetBoardSerial() {
    const std::shared_ptr<ProcessRunner> runner = ProcessRunner::GetShared();
    SerialCache& cache = Cache();
    // Held over the lookup: callers at the same moment wait for the one run.
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.known && cache.runner.lock() == runner) return cache.serial;
    cache.serial = LookUpBoardSerial(*runner);
    cache.runner = runner;
    cache.known = true;
    return cache.serial;
}

void DeviceUtility::ForgetBoardSerialForTest() {
    SerialCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.known = false;
    cache.runner.reset();
    cache.serial.clear();
}

}  // namespace orvf
