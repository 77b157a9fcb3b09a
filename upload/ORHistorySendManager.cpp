#include "upload/ORHistorySendManager.h"

namespace orvf {

ORHistorySendManager::~ORHistorySendManager() = default;

ORHistorySendManager* ORHistorySendManager::GetInstance() { return Singleton<ORHistorySendManager>::Get(); }

void ORHistorySendManager::ResetInstanceForTest() { Singleton<ORHistorySendManager>::Reset(); }

void ORHistorySendManager::SendOvgrRprHistoryToCloud(bool /*unsent_only*/) { ++request_count_; }

std::size_t ORHistorySendManager::GetRequestCount() const { return request_count_; }

}  // namespace orvf
