/*
 * Converts time stamps to whole epoch seconds and reads rows of time, rate and sent flag, handing
 * each to a callback.
 */
#include "database/EpochRateDatabase.h"

#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Types.h>

#include <memory>

#include "foundation/TimeStamp.h"

namespace orvf {

EpochRateDatabase::EpochRateDatabase() = default;

EpochRateDatabase::~EpochRateDatabase() = default;

std::int64_t EpochRateDatabase::EpochSeconds(const TimeStamp& stamp) {
    return TimeStamp::ToEpochSeconds(std::make_shared<TimeStamp>(stamp));
}

void EpochRateDatabase::SelectRows(Poco::Data::Session& session, const std::string& sql,
                                   const std::vector<std::int64_t>& values, const OnRow& on_row) {
    using Poco::Data::Keywords::bind;
    using Poco::Data::Keywords::into;
    Poco::Int64 time = 0;
    Poco::Int32 rate = 0;
    bool sent = false;
    Poco::Data::Statement select(session);
    // The three locals are filled anew for each row; on_row gets copies.
    select << sql, into(time), into(rate), into(sent);
    // Values bind to the placeholders by position, so the sql needs exactly one ? for each value,
    // in this order.
    for (const std::int64_t value : values) select, bind(static_cast<Poco::Int64>(value));
    StepRows(select, [&] { on_row(time, rate, sent); });
}

}  // namespace orvf
