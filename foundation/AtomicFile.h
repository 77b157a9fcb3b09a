#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace orvf {

// Files the daemon rewrites are replaced whole: a power cut leaves either the
// old or the new content, never a torn file.
class AtomicFile {
public:
    enum class Result {
        kOk,
        kCreateFailed,  // the temporary file could not be made; nothing changed
        kWriteFailed,   // a later step failed; the old file is untouched
    };

    enum class ReadResult {
        kOk,
        kOpenFailed,
        kReadFailed,
        kTooLarge,  // more than the allowed size; the content was not kept
    };

    virtual ~AtomicFile() = default;

    // Writes `bytes` to a temporary file in the target's folder, fsyncs it,
    // renames it over `path` and fsyncs the folder. `mode` < 0 keeps the mode
    // of an existing regular target (0644 for a new file). On failure the
    // temporary file is removed and `failure` names the failing step. Once
    // the rename has succeeded the new content is in place and the result is
    // kOk: a folder sync that fails after it is logged, not returned.
    static Result Replace(const std::string& path, const std::string& bytes, int mode, std::string* failure);

    // Checks the written temporary file (by its path) before the rename:
    // "" to go on, or the text of what is wrong, which ends the replacement
    // with kWriteFailed and leaves the old file.
    using Check = std::function<std::string(const std::string& temp_path)>;
    // Replace, with the check run on the temporary file once it holds the
    // bytes.
    static Result ReplaceChecked(const std::string& path, const std::string& bytes, int mode, const Check& check,
                                 std::string* failure);

    // Fills the temporary file of a replacement: gets its open descriptor
    // and its path (a writer may open the path on its own, as SQLite does)
    // and answers "" or the text of the step that failed.
    using Filler = std::function<std::string(int fd, const std::string& temp_path)>;
    // Replace with content that a filler writes: the same temporary file,
    // fsync, rename and folder sync; on failure the temporary file is gone.
    static Result ReplaceWith(const std::string& path, int mode, const Filler& fill, std::string* failure);

    // The whole content of a file; false with `failure` set when it cannot be read.
    static bool ReadAll(const std::string& path, std::string* bytes, std::string* failure);

    // The whole content of a file of at most `max_size` bytes. A regular file
    // that is larger is refused from its size alone, before any of it is read;
    // a file that grows past the limit while it is read, or a special file
    // that yields more, is refused as soon as it does. For kTooLarge `failure`
    // reads "size[N] limit[M]" (N is a lower bound when the file grew).
    static ReadResult ReadLimited(const std::string& path, std::size_t max_size, std::string* bytes,
                                  std::string* failure);

    // Removes the temporary files that interrupted replacements left in
    // `folder` (not in folders below it): regular files whose name is a
    // target's name followed by ".tmp" and six letters or digits, exactly as
    // Replace names them. No other file is touched. Meant for start-up,
    // before anything writes into the folder: a replacement running meanwhile
    // would lose its temporary file and fail, keeping its old file. Each
    // removal is logged; returns how many files were removed.
    static std::size_t RemoveTemporaryFiles(const std::string& folder);
    // The same clean-up for other leftovers: removes the regular files of
    // `folder` whose names `accept` takes, each logged under `tag` as
    // "Removed <what>. path[...]" (a failure as "Remove <kind> fail."); a
    // folder that does not exist holds none. Returns how many went.
    static std::size_t RemoveLeftovers(const std::string& folder,
                                       const std::function<bool(const std::string&)>& accept,
                                       const std::string& tag, const std::string& what, const std::string& kind);

    // Tests only: the call that syncs the target's folder after the rename
    // (fsync of the folder's descriptor), so that a failing medium can be
    // simulated; null restores fsync.
    static void SetFolderSyncForTest(int (*sync)(int fd));
};

}  // namespace orvf
