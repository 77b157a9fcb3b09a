#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>

namespace orvf {

// How a log output puts its bytes into its file: one write(2) on the file's
// descriptor. Outputs take the system's by default; a test hands one in that
// fails the way a full card does.
class LogFileWriter {
public:
    virtual ~LogFileWriter();

    // As write(2): the bytes written, possibly fewer than asked, or -1 with
    // errno set.
    virtual ssize_t Write(int fd, const char* data, std::size_t size) = 0;

    // write(2) itself.
    static std::shared_ptr<LogFileWriter> System();
};

}  // namespace orvf
