#pragma once

#include <map>
#include <string>

namespace orvf {

// Versions of the installed packages named in the package list file
// (setting PackageListFilePath: one package name per line).
class PackageVersionUtil {
public:
    virtual ~PackageVersionUtil() = default;

    // Sets versions[name] for each listed package that is installed; other
    // entries are left alone. 0 on success; -1 when the installed packages
    // cannot be listed or the package list file cannot be read.
    static int GetPackageVersions(std::map<std::string, std::string>& versions);
};

}  // namespace orvf
