#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <Poco/File.h>

#include "foundation/StdoutEcho.h"

namespace orvf {

// Sends standard output (fd 1) to a file for the lifetime of the object,
// and the log echo with it.
class StdoutCapture {
public:
    explicit StdoutCapture(std::string path) : path_(std::move(path)) {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
        // The echo looks at descriptor 1 only when told (or a write fails).
        StdoutEcho::Rebind();
    }
    ~StdoutCapture() { Restore(); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    void Restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        saved_ = -1;
        StdoutEcho::Rebind();
    }

private:
    std::string path_;
    int saved_ = -1;
};

inline void RemoveTree(const std::string& path) {
    Poco::File file(path);
    if (file.exists()) file.remove(true);
}

inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

}  // namespace orvf
