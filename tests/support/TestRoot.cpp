/*
 * Gives a test its own folder by pointing ORVF_ROOT at it and clearing process-wide state, and
 * undoes both on destruction. File helpers send their paths through PathOf first, so they land
 * below that folder.
 */
#include "support/TestRoot.h"

#include "foundation/DeviceUtility.h"
#include "foundation/ProcessRunner.h"

#include <Poco/File.h>
#include <Poco/Path.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "foundation/FileUtil.h"
#include "foundation/SingletonRegistry.h"

namespace orvf {

TestRoot::TestRoot() {
    char pattern[] = "/tmp/orvfXXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    if (const char* previous = std::getenv("ORVF_ROOT")) {
        had_previous_ = true;
        previous_ = previous;
    }
    ::setenv("ORVF_ROOT", path_.c_str(), 1);
    FileUtil::ReloadRootForTest();
    ResetSingletons();
}

TestRoot::~TestRoot() {
    // Singletons go while ORVF_ROOT still names this folder, so what they do while being reset
    // happens under the test's root.
    ResetSingletons();
    if (had_previous_) {
        ::setenv("ORVF_ROOT", previous_.c_str(), 1);
    } else {
        ::unsetenv("ORVF_ROOT");
    }
    FileUtil::ReloadRootForTest();
    // Repeated after the reload, so nothing built since the first reset survives with the old
    // root.
    ResetSingletons();
    try {
        Poco::File(path_).remove(true);
    } catch (...) {
        // A leftover folder in /tmp is not worth failing a test for.
    }
}

void TestRoot::ResetSingletons() {
    SingletonRegistry::ResetAllForTest();
    // Process-wide answers of a start belong to the test that made them.
    DeviceUtility::ForgetBoardSerialForTest();
    ProcessRunner::ResumePrograms();
}

std::string TestRoot::PathOf(const std::string& logical) const {
    // The slash in the prefix keeps siblings out: under /tmp/orvfAbC123, the path
    // /tmp/orvfAbC1234/x doesn't count as rooted and gets the root put in front.
    if (logical.compare(0, path_.size() + 1, path_ + "/") == 0) return logical;
    if (!logical.empty() && logical[0] == '/') return path_ + logical;
    return path_ + "/" + logical;
}

void TestRoot::WriteFile(const std::string& path, const std::string& content) const {
    const std::string physical = PathOf(path);
    Poco::File(Poco::Path(physical).parent()).createDirectories();
    std::ofstream out(physical, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + physical);
    out << content;
}

std::string TestRoot::ReadFile(const std::string& path) const {
    std::ifstream in(PathOf(path), std::ios::binary);
    if (!in) return "";
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool TestRoot::Exists(const std::string& path) const { return FileUtil::Exists(PathOf(path)); }

}  // namespace orvf
