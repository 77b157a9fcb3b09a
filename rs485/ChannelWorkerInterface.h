#pragma once

namespace orvf {

// What a polled channel lets its cycle thread (ChannelWorker) do. Every
// operation runs on that thread; each has a default, so a channel overrides
// only what it needs.
class ChannelWorkerInterface {
public:
    virtual ~ChannelWorkerInterface();

    // One cycle: prepares and posts the channel's exchange, or completes the
    // cycle at once (ChannelWorker::WakeUp) when there is nothing to send.
    virtual void Execute();
    // Asked after each completed cycle; false ends the loop. The default ends
    // it, so a channel that forgets to answer runs one cycle, not forever.
    virtual bool IsContinue();
    // The loop has ended, by IsContinue, by Stop or by an exception: the
    // channel cancels whatever exchange is still out.
    virtual void OnFinish();
    // Least length of a cycle in milliseconds; 0 lets the next cycle follow
    // as soon as the last one is complete.
    virtual int GetInterval();
};

}  // namespace orvf
