#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/LogLevels.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "support/TestRoot.h"

namespace orvf {

// Opens the real Logger.log under a fresh temporary root with every level let
// through; Lines() closes it and reads what the code under test logged.
class XmlDataLogCapture {
public:
    XmlDataLogCapture() {
        LoggerLog::Init();
        LoggerLog::SetLevel(kLogLevelVerbose);
        path_ = LoggerLog::GetFilePath();
    }
    ~XmlDataLogCapture() { LoggerLog::Close(); }
    XmlDataLogCapture(const XmlDataLogCapture&) = delete;
    XmlDataLogCapture& operator=(const XmlDataLogCapture&) = delete;

    bool IsOpen() const { return !path_.empty(); }

    std::vector<std::string> Lines() {
        LoggerLog::Close();
        std::vector<std::string> lines;
        std::istringstream in(StringUtil::ReadFile(path_));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Lines "[<letter>] <tag> <message>" (letter "D", "W" ...).
    std::size_t Count(const std::string& letter, const std::string& tag, const std::string& message) {
        if (lines_.empty()) lines_ = Lines();
        std::size_t count = 0;
        for (const auto& line : lines_) {
            if (StringUtil::EndsWith(line, "[" + letter + "] " + tag + " " + message)) ++count;
        }
        return count;
    }
    // Every line ending with the message, whatever its level and tag.
    std::size_t CountMessage(const std::string& message) {
        if (lines_.empty()) lines_ = Lines();
        std::size_t count = 0;
        for (const auto& line : lines_) {
            if (StringUtil::EndsWith(line, " " + message)) ++count;
        }
        return count;
    }

private:
    TestRoot root_;
    std::string path_;
    std::vector<std::string> lines_;
};

}  // namespace orvf
