#include "upload/SummaryManager.h"

#include <mutex>
#include <utility>

namespace orvf {

SummaryManager::~SummaryManager() = default;

SummaryManager* SummaryManager::GetInstance() { return Singleton<SummaryManager>::Get(); }

void SummaryManager::ResetInstanceForTest() { Singleton<SummaryManager>::Reset(); }

void SummaryManager::Start(std::int32_t /*period_minutes*/) { running_ = true; }

void SummaryManager::Stop(std::int32_t /*mode*/) { running_ = false; }

bool SummaryManager::IsRunning() const { return running_; }

}  // namespace orvf
