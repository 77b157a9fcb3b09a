/*
 * Turns a shared byte buffer into hexadecimal text through StringUtil, yielding empty text without
 * a buffer.
 */
#include "foundation/XmlUtil.h"

#include "foundation/StringUtil.h"

namespace orvf {

std::string XmlUtil::ToHexString(const std::shared_ptr<ByteDataHolder>& holder) {
    if (!holder) return "";
    return StringUtil::ToHexDump(holder->data, holder->length);
}

}  // namespace orvf
