/*
 * Tells the free bytes of a folder's file system through statvfs, using one stateless probe shared
 * by the whole process.
 */
#include "database/FreeSpaceProbe.h"

#include <sys/statvfs.h>

#include <limits>

namespace orvf {

namespace {

class SystemFreeSpace : public FreeSpaceProbe {
public:
    std::uint64_t FreeBytes(const std::string& folder) override {
        struct statvfs status {};
        if (::statvfs(folder.c_str(), &status) != 0) return std::numeric_limits<std::uint64_t>::max();
        // f_bavail leaves out blocks reserved for privileged users; both factors are widened first
        // so the product is computed in 64 bits.
        return static_cast<std::uint64_t>(status.f_bavail) * static_cast<std::uint64_t>(status.f_frsize);
    }
};

}  // namespace

FreeSpaceProbe::~FreeSpaceProbe() = default;

std::shared_ptr<FreeSpaceProbe> FreeSpaceProbe::System() {
    static const std::shared_ptr<FreeSpaceProbe> probe = std::make_shared<SystemFreeSpace>();
    return probe;
}

}  // namespace orvf
