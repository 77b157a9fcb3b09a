#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "foundation/ProcessRunner.h"

namespace orvf {

// The lines the sqlite3 program prints for the statement on the database
// file ("a|b|c" per row): a reading of the file apart from the daemon's own
// database code.
inline std::vector<std::string> SqliteLines(const std::string& path, const std::string& sql) {
    const ProcessResult result = ProcessRunner::GetInstance()->Run({"/usr/bin/sqlite3", path, sql}, true);
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exit_status, 0) << sql << "\n" << result.output;
    std::vector<std::string> lines;
    std::istringstream in(result.output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace orvf
