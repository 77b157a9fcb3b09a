#pragma once

#include <cstddef>
#include <functional>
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

    // Adds to the destination's table the source's rows whose key it does
    // not hold yet, in one transaction: a row on both keeps the
    // destination's values (the newer ones, e.g. a sent flag set since).
    // Only the columns both tables have are taken; a destination without
    // the table gets the source's definition of it, and a missing
    // destination becomes a copy of the source (Copy). kCopied once the
    // rows are on the medium; kFailed leaves the destination as it was.
    // The source is only read (a hot journal beside it is rolled back).
    static Result Merge(const std::string& source, const std::string& destination, const std::string& table,
                        std::string* failure);

    // Removes the temporary files that copies killed on the way left in
    // the folder: regular files named after a destination that
    // is_destination_name accepts, followed by ".tmp" and six letters or
    // digits, as Copy names them. Nothing else is touched. Only while no
    // copy into the folder runs. Each removal is logged under the tag; the
    // number removed.
    static std::size_t RemoveInterruptedCopies(const std::string& folder,
                                               const std::function<bool(const std::string&)>& is_destination_name,
                                               const std::string& tag);
};

}  // namespace orvf
