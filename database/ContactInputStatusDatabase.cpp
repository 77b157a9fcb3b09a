#include "database/ContactInputStatusDatabase.h"

#include <mutex>
#include <utility>

namespace orvf {

ContactInputStatusDatabase::~ContactInputStatusDatabase() = default;

ContactInputStatusDatabase* ContactInputStatusDatabase::GetInstance() { return Singleton<ContactInputStatusDatabase>::Get(); }

void ContactInputStatusDatabase::ResetInstanceForTest() { Singleton<ContactInputStatusDatabase>::Reset(); }

void ContactInputStatusDatabase::UpdateStatusData() {}

void ContactInputStatusDatabase::ClearAllData() {}

}  // namespace orvf
