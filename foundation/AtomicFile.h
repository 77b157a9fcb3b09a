#pragma once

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

    virtual ~AtomicFile() = default;

    // Writes `bytes` to a temporary file in the target's folder, fsyncs it,
    // renames it over `path` and fsyncs the folder. `mode` < 0 keeps the mode
    // of an existing regular target (0644 for a new file). On failure the
    // temporary file is removed and `failure` names the failing step.
    static Result Replace(const std::string& path, const std::string& bytes, int mode, std::string* failure);

    // The whole content of a file; false with `failure` set when it cannot be read.
    static bool ReadAll(const std::string& path, std::string* bytes, std::string* failure);
};

}  // namespace orvf
