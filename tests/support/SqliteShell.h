#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "foundation/ProcessRunner.h"

namespace orvf {

// Runs the sqlite3 program on a file, as an outside tool or a sibling daemon
// would, and answers what it printed ("a|b\n" per row). A statement that
// fails fails the test.
inline std::string SqliteShell(const std::string& path, const std::string& sql) {
    const ProcessResult result = ProcessRunner::GetInstance()->Run({"/usr/bin/sqlite3", path, sql}, true);
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exit_status, 0) << sql;
    return result.output;
}

// The lines of SqliteShell's output ("a|b|c" per row): a reading of the file
// apart from the daemon's own database code.
inline std::vector<std::string> SqliteLines(const std::string& path, const std::string& sql) {
    std::vector<std::string> lines;
    std::istringstream in(SqliteShell(path, sql));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace orvf
