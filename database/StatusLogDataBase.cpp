#include "database/StatusLogDataBase.h"

#include <mutex>

namespace orvf {

StatusLogDataBase::~StatusLogDataBase() = default;

StatusLogDataBase* StatusLogDataBase::GetInstance() { return Singleton<StatusLogDataBase>::Get(); }

void StatusLogDataBase::ResetInstanceForTest() { Singleton<StatusLogDataBase>::Reset(); }

void StatusLogDataBase::DeleteOldDataBaseFile() {}

std::shared_ptr<StatusLogData> StatusLogDataBase::GetLatestPowerOffStatusLog(const TimeStamp& /*from*/,
                                                                             const TimeStamp& /*to*/) {
    return nullptr;
}

}  // namespace orvf
