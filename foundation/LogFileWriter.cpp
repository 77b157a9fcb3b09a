/*
 * Passes log bytes straight to write(2) through one stateless object, built on the first call to
 * System() and shared by all later callers.
 */
#include "foundation/LogFileWriter.h"

#include <unistd.h>

namespace orvf {

namespace {

class SystemWriter : public LogFileWriter {
public:
    ssize_t Write(int fd, const char* data, std::size_t size) override { return ::write(fd, data, size); }
};

}  // namespace

LogFileWriter::~LogFileWriter() = default;

std::shared_ptr<LogFileWriter> LogFileWriter::System() {
    static const std::shared_ptr<LogFileWriter> writer = std::make_shared<SystemWriter>();
    return writer;
}

}  // namespace orvf
