#include "foundation/PackageVersionUtil.h"

#include <fstream>
#include <sstream>

#include "foundation/FileUtil.h"
#include "foundation/FoundationSettings.h"
#include "foundation/LoggerLog.h"
#include "foundation/ProcessRunner.h"

namespace orvf {

namespace {
const std::string kTag = "PackVerUtil";
// Far more than any package listing of the board.
const std::size_t kMaxListingBytes = 16u * 1024u * 1024u;
}  // namespace

int PackageVersionUtil::GetPackageVersions(std::map<std::string, std::string>& versions) {
    // The installed packages: the "ii" lines of "dpkg -l", name and version
    // being their second and third columns.
    // The start waits for it: a dpkg that hangs on a locked or broken status
    // database must not hold the start up longer than a few seconds.
    const ProcessResult listing =
        ProcessRunner::GetShared()->Run({"dpkg", "-l"}, true, kMaxListingBytes, ProcessRunner::kStartUpTimeout);
    if (!listing.started || listing.timed_out) {
        LoggerLog::Info(kTag, "PackList not found.");
        return -1;
    }
    std::map<std::string, std::string> installed;
    std::istringstream lines(listing.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, 2, "ii") != 0) continue;
        std::istringstream columns(line);
        std::string state;
        std::string name;
        std::string version;
        if (columns >> state >> name >> version) installed[name] = version;
    }

    std::ifstream list(FileUtil::Rooted(FoundationSettings::Get().package_list_file_path));
    if (!list) {
        LoggerLog::Info(kTag, "Colud not load PackList.");
        return -1;
    }
    std::string name;
    while (list >> name) {
        const auto found = installed.find(name);
        if (found != installed.end()) versions[name] = found->second;
    }
    return 0;
}

}  // namespace orvf
