#pragma once

// What the benchmarks share: the daemon's files under a temporary root for
// the whole run, and standard output (the log's echo, the reporter) sent to
// /dev/null while the timed loops run.

#include <Poco/File.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/StdoutEcho.h"

namespace orvf_bench {

class Environment {
public:
    Environment() {
        char folder[] = "/tmp/orvfbenchXXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        root_ = folder;
        ::setenv("ORVF_ROOT", root_.c_str(), 1);
        orvf::FileUtil::ReloadRootForTest();
        null_fd_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    }
    ~Environment() {
        orvf::LoggerLog::Close();
        ::close(null_fd_);
        Poco::File(root_).remove(true);
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    // The folder of the log files.
    std::string LogDir() const { return orvf::FileUtil::GetInstance()->GetLogDirPath(); }

    // Standard output to /dev/null and back.
    void Silence() {
        std::cout.flush();
        std::fflush(stdout);
        saved_stdout_ = ::dup(STDOUT_FILENO);
        ::dup2(null_fd_, STDOUT_FILENO);
        orvf::StdoutEcho::Rebind();
    }
    void Restore() {
        std::fflush(stdout);
        ::dup2(saved_stdout_, STDOUT_FILENO);
        ::close(saved_stdout_);
        orvf::StdoutEcho::Rebind();
    }

private:
    std::string root_;
    int null_fd_ = -1;
    int saved_stdout_ = -1;
};

// The one environment of the run, made on first use.
inline Environment& Env() {
    static Environment environment;
    return environment;
}

}  // namespace orvf_bench
