#pragma once

#include <memory>


#include "rs485/ChannelResult.h"

namespace orvf {

// Whether every PCS of a reboot channel finished its output-control
// sequence.
class RebootOControlResult : public ChannelResult<bool> {
public:
    RebootOControlResult();
    ~RebootOControlResult() override;
};

}  // namespace orvf
