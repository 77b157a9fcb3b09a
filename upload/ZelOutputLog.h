#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/Singleton.h"

namespace orvf {

// The CSV measurement log of the external interface: when ZelSetting.xml
// enables it, each new summary value of the configured quantities goes
// once into a small CSV file ("log_<local %Y%m%d%H%M%S>_<nn>.csv", lines
// "device,measurement id,branch,summary value,scale") in a folder of a
// memory file system, of which at most maxNumberOfLog files are kept. The
// channel threads call WriteLog after their cycles; most calls find nothing
// new and touch no file. A file appears whole (written aside, then renamed).
class ZelOutputLog {
public:
    virtual ~ZelOutputLog();

    static ZelOutputLog* GetInstance();
    static void ResetInstanceForTest();

    // Writes the values not written yet into a new file, after removing the
    // oldest files beyond the maximum. Serialised: each new value is written
    // by exactly one call.
    void WriteLog();

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    ZelOutputLog();

    void DeleteOldFiles();
    void WriteNewFile(const std::string& text);

    // Rooted.
    const std::string directory_;
    const std::int32_t max_number_of_log_;
    std::mutex mutex_;
};

}  // namespace orvf
