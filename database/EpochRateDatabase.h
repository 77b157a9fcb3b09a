#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "database/DatabaseManager.h"

namespace Poco {
namespace Data {
class Session;
}
}  // namespace Poco

namespace orvf {

class TimeStamp;

// Base of the databases whose rows are a time in whole epoch seconds, a
// control rate and a sent flag (the output-control schedule, the day files
// of the output-control history). Times are 64-bit seconds throughout.
class EpochRateDatabase : public DatabaseManager {
public:
    ~EpochRateDatabase() override;

    // Whole seconds since the epoch, rounded down.
    static std::int64_t EpochSeconds(const TimeStamp& stamp);

protected:
    EpochRateDatabase();

    using OnRow = std::function<void(std::int64_t time, std::int32_t rate, bool sent)>;
    // Runs the select (its columns: time, rate, sent) with the values bound
    // in order and hands on each row; exceptions pass to the caller.
    static void SelectRows(Poco::Data::Session& session, const std::string& sql, const std::vector<std::int64_t>& values,
                           const OnRow& on_row);
};

}  // namespace orvf
