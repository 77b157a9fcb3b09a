#pragma once

namespace orvf {

class RS485ChannelController;
class RS485DeviceState;

// What the devices of a channel do and when its controller stops: logging,
// or one of the one-shot operations whose result a caller waits for. The
// controller owns its state and calls it from its cycle thread, its worker
// thread or Start; its cycles never overlap, so a state needs no lock.
class RS485ChannelState {
public:
    virtual ~RS485ChannelState();

    // The state every device starts in; null leaves the devices without one.
    virtual RS485DeviceState* GetInitialDeviceState(RS485ChannelController& controller);
    // Measurements are summarised and catalogued in this state.
    virtual bool IsLogging() const;
    // At the start of each running cycle.
    virtual void PrepareCycle(RS485ChannelController& controller);
    // After each response (re-polls included), each cycle that sent nothing
    // and each cycle while the controller is not running.
    virtual void OnCycleComplete(RS485ChannelController& controller);
    // Whether another cycle follows the current one. The base ends the
    // channel, so a state that forgets to answer does not poll forever.
    virtual bool IsContinue(RS485ChannelController& controller);
    // The channel will run no further cycle (it ended, was stopped or never
    // ran): a one-shot state hands its waiter the failure value unless a
    // value was delivered.
    virtual void OnChannelFinished(RS485ChannelController& controller);

protected:
    RS485ChannelState();
    RS485ChannelState(const RS485ChannelState&) = delete;
    RS485ChannelState& operator=(const RS485ChannelState&) = delete;
};

}  // namespace orvf
