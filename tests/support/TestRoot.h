#pragma once

#include <string>

namespace orvf {

// A fresh, empty filesystem root for one test (RAII). The constructor makes a
// folder /tmp/orvfXXXXXX, points ORVF_ROOT at it, makes FileUtil read it
// again and resets every singleton of the process, so the next use builds
// them under the new root. The destructor resets them again,
// restores ORVF_ROOT as it was and removes the folder with everything in it.
// Roots may nest (the inner one restores the outer one when it ends); use
// them from the test's main thread only.
class TestRoot {
public:
    TestRoot();
    ~TestRoot();
    TestRoot(const TestRoot&) = delete;
    TestRoot& operator=(const TestRoot&) = delete;

    // The root folder, e.g. "/tmp/orvfAbC123" (no trailing "/").
    const std::string& Path() const { return path_; }
    // The physical path of a logical absolute path: Path() + logical.
    std::string PathOf(const std::string& logical) const;

    // Writes a file (creating its parents); a logical path ("/var/tmp/x")
    // is rooted, a path already under the root is taken as is.
    void WriteFile(const std::string& path, const std::string& content) const;
    // The content of a file (same path rule); "" when it cannot be read.
    std::string ReadFile(const std::string& path) const;
    // Whether the file exists (same path rule).
    bool Exists(const std::string& path) const;

    // Resets every singleton again, e.g. after writing a LoggerSetting.xml
    // that the next use should read.
    static void ResetSingletons();

private:
    std::string path_;
    bool had_previous_ = false;
    std::string previous_;
};

}  // namespace orvf
