/*
 * Decides which paths a file transfer may use by resolving them to real paths and comparing these
 * with the allowed folders. ResolveSource and ResolveDestination root the request path, resolve
 * links and ".." and then ask IsInside; an empty text means refused. A source must exist, while a
 * destination may be new, so just its folder is resolved. IsSafeArgument tests the text alone and
 * is not called by the other methods, so a caller has to ask it separately.
 */
#include "command/FileTransferPaths.h"

#include <filesystem>
#include <system_error>

#include "foundation/FileUtil.h"

namespace orvf {

namespace {

namespace fs = std::filesystem;

// The folder must end at a slash in the path: with "/data/log", "/data/log/a" is inside and
// "/data/logs/a" is not, nor is the folder itself. Folder names must not be empty, as back() is
// called on them.
bool IsInside(const std::string& path, const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            (folder.back() == '/' || path[folder.size()] == '/')) {
            return true;
        }
    }
    return false;
}

// The rooted form of an absolute request path; "" for a relative one.
std::string Physical(const std::string& path) {
    if (path.empty() || path[0] != '/') return "";
    return FileUtil::Rooted(path);
}

}  // namespace

bool FileTransferPaths::IsSafeArgument(const std::string& text) {
    if (text.empty() || text[0] == '-') return false;
    // A script may take the name apart from its folder.
    const auto slash = text.rfind('/');
    if (slash != std::string::npos && slash + 1 < text.size() && text[slash + 1] == '-') return false;
    for (const char c : text) {
        // Where char is signed, bytes of 0x80 and above would be negative and so below 0x20, and
        // UTF-8 names would be refused.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return false;
    }
    return true;
}

std::vector<std::string> FileTransferPaths::AllowedFolders() {
    FileUtil* files = FileUtil::GetInstance();
    std::vector<std::string> folders;
    for (const std::string& folder : {files->GetDataRootPath(), files->GetLogDirPath(),
                                      files->GetOutputScheduleLogDirPath(), FileUtil::GetVarTmpDirPath()}) {
        std::error_code error;
        // Resolved like the request paths, so the two still compare when a folder is reached
        // through a link. A folder that does not exist fails here and drops out of the list.
        const fs::path resolved = fs::canonical(folder, error);
        if (!error) folders.push_back(resolved.string());
    }
    return folders;
}

std::string FileTransferPaths::ResolveSource(const std::string& path) {
    const std::string physical = Physical(path);
    if (physical.empty()) return "";
    std::error_code error;
    const fs::path resolved = fs::canonical(physical, error);
    if (error || !fs::is_regular_file(resolved, error) || error) return "";
    return IsInside(resolved.string(), AllowedFolders()) ? resolved.string() : "";
}

std::string FileTransferPaths::ResolveDestination(const std::string& path) {
    const std::string physical = Physical(path);
    if (physical.empty()) return "";
    const fs::path target(physical);
    const fs::path name = target.filename();
    // A path that ends in a slash has an empty file name, and "." or ".." would name a folder.
    if (name.empty() || name == "." || name == "..") return "";
    std::error_code error;
    const fs::path folder = fs::canonical(target.parent_path(), error);
    if (error || !fs::is_directory(folder, error) || error) return "";
    const fs::path resolved = folder / name;
    // A link at the end would let the script write wherever it points.
    const fs::file_status status = fs::symlink_status(resolved, error);
    // A name that does not exist yet passes; of existing ones just a regular file does, since
    // symlink_status reports a link itself and not its target.
    if (fs::exists(status) && !fs::is_regular_file(status)) return "";
    return IsInside(resolved.string(), AllowedFolders()) ? resolved.string() : "";
}

}  // namespace orvf
