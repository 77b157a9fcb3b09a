#pragma once

#include <string>
#include <vector>

namespace orvf {

// Which local files the file transfer commands may read and write: those
// inside the data root, the log folder, the output-control log folder and
// the download folder (/var/tmp), judged after every link is resolved.
// Request paths are the box's absolute paths (rooted here).
class FileTransferPaths {
public:
    FileTransferPaths() = delete;

    // Whether the text may reach the transfer script as an argument: neither
    // it nor its last name starting with "-" (either could read as an
    // option) and holding no control character.
    static bool IsSafeArgument(const std::string& text);
    // The physical path of an existing regular file inside the folders, or
    // "" for any other path (missing, outside, not a plain file).
    static std::string ResolveSource(const std::string& path);
    // The physical path a download may write to: its folder exists and lies
    // inside the folders, and the path is no link and no folder; else "".
    static std::string ResolveDestination(const std::string& path);
    // The folders, resolved; folders that do not exist are left out.
    static std::vector<std::string> AllowedFolders();
};

}  // namespace orvf
