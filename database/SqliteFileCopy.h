#pragma once

#include <string>

namespace orvf {

// Copies one SQLite database file to another path through SQLite's own
// backup, never byte by byte: the source is opened as a database, so a hot
// journal that a crash left beside it is rolled back first and the copy
// holds exactly the committed rows (a byte copy would carry the torn pages
// and leave the journal behind). The copy is written into a temporary file
// beside the destination, synced and renamed over it, so the destination
// holds the old file or the whole new one, and once Copy answers kCopied the
// new file is on the medium.
class SqliteFileCopy {
public:
    enum class Result {
        kCopied,
        kNoSource,  // there is no source file; nothing was touched
        kFailed,    // the destination is as it was; `failure` says why
    };

    static Result Copy(const std::string& source, const std::string& destination, std::string* failure);
};

}  // namespace orvf
