#include "upload/ZelSettingXmlManager.h"

#include <mutex>
#include <utility>

namespace orvf {

ZelSettingXmlManager::~ZelSettingXmlManager() = default;

ZelSettingXmlManager* ZelSettingXmlManager::GetInstance() { return Singleton<ZelSettingXmlManager>::Get(); }

void ZelSettingXmlManager::ResetInstanceForTest() { Singleton<ZelSettingXmlManager>::Reset(); }

}  // namespace orvf
