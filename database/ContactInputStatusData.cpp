/*
 * Empty texts leave nothing after their equals sign, as in "no =,".
 */
#include "database/ContactInputStatusData.h"

namespace orvf {

std::string ContactInputStatusData::ToString() const {
    return "ContactInputStatusData [no =" + no + ", date =" + date + ", di_available =" + di_available + "]";
}

}  // namespace orvf
