#pragma once

#include <string>

namespace orvf {

// The output-schedule log (Log/OutputScheduleLog/OutputSchedule_orvfd.log):
// the trace of the output-control schedule work. Before Init and after Close
// every call does nothing.
class OutputScheduleLog {
public:
    virtual ~OutputScheduleLog() = default;

    static void Init();
    // Writes what is still buffered and closes the file.
    static void Close();
    // The next flush tick writes the buffered lines.
    static void Flush();
    // The threshold, taken as given (no range check).
    static void SetLevel(int level);

    static void Verbose(const std::string& tag, const std::string& message);
    static void Debug(const std::string& tag, const std::string& message);
    static void Info(const std::string& tag, const std::string& message);
    static void Warning(const std::string& tag, const std::string& message);
    static void Error(const std::string& tag, const std::string& message);
    static void Fatal(const std::string& tag, const std::string& message);
};

}  // namespace orvf
