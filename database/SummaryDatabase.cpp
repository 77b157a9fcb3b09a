#include "database/SummaryDatabase.h"

#include <mutex>
#include <utility>

namespace orvf {

SummaryDatabase::~SummaryDatabase() = default;

SummaryDatabase* SummaryDatabase::GetInstance() { return Singleton<SummaryDatabase>::Get(); }

void SummaryDatabase::ResetInstanceForTest() { Singleton<SummaryDatabase>::Reset(); }

void SummaryDatabase::DeleteOldDataBaseFile() {}

bool SummaryDatabase::BackupSummaryDatabase() { return false; }

}  // namespace orvf
