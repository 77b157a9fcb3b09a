#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orvf {

// How much room the medium of a folder has left. The day-file databases ask
// it before they decide that the card is short of space; tests hand in a
// probe of their own.
class FreeSpaceProbe {
public:
    virtual ~FreeSpaceProbe();

    // Bytes that can still be written into the folder's file system; the
    // largest value when that cannot be told (a failing probe frees nothing).
    virtual std::uint64_t FreeBytes(const std::string& folder) = 0;

    // The file system's own count (statvfs).
    static std::shared_ptr<FreeSpaceProbe> System();
};

}  // namespace orvf
