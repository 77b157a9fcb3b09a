#pragma once

#include "rs485/RS485ChannelState.h"

namespace orvf {

// The channel state of normal logging: the channel runs until it is stopped.
// Stand-in: the least its callers need until the real class replaces it.
// It has no cycle bookkeeping.
class RS485ChannelStateLogging : public RS485ChannelState {
public:
    RS485ChannelStateLogging();
    ~RS485ChannelStateLogging() override;

    bool IsLogging() const override;
};

}  // namespace orvf
