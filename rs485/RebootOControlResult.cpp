/*
 * Hands false to the ChannelResult base, which supplies all other behaviour.
 */
#include "rs485/RebootOControlResult.h"

namespace orvf {

RebootOControlResult::RebootOControlResult() : ChannelResult<bool>(false) {}

RebootOControlResult::~RebootOControlResult() = default;

}  // namespace orvf
