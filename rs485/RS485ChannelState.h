#pragma once

namespace orvf {

// What the devices of a channel do and when its controller stops (logging,
// connection check, serial read, scan, setting commands).
// Stand-in: the least its callers need until the real class replaces it.
// A state only says whether it is the logging state.
class RS485ChannelState {
public:
    virtual ~RS485ChannelState();

    // Whether the channel logs measurements in this state.
    virtual bool IsLogging() const = 0;

protected:
    RS485ChannelState();
    RS485ChannelState(const RS485ChannelState&) = delete;
    RS485ChannelState& operator=(const RS485ChannelState&) = delete;
};

}  // namespace orvf
