#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <mutex>

#include "rs485/RS485AccessRequestCallback.h"

namespace orvf {

class ByteDataHolder;
class RS485AccessRequest;
class RS485ChannelController;

// Returns the result slot of one device from a raw command's exchange: its
// RS485AccessRequest carries a copy of the channel's request buffer reduced
// to that device's slot, and the caller waits on the future. Every outcome
// delivers exactly once: the 441-byte slot as the daemon filled it (also
// when the device did not answer), or an empty pointer when the exchange
// failed, was refused, dropped unexecuted or never came before this object
// went.
class RS485SendCommandRequest : public RS485AccessRequestCallback {
public:
    explicit RS485SendCommandRequest(int address);
    // Delivers the empty pointer when nothing was delivered.
    ~RS485SendCommandRequest() override;
    RS485SendCommandRequest(const RS485SendCommandRequest&) = delete;
    RS485SendCommandRequest& operator=(const RS485SendCommandRequest&) = delete;

    // Marks a raw command as not a setting command (no port settings).
    static constexpr int kNoBaudRate = -1;

    // A raw command to the device of the address on a running channel,
    // between two of its polls: the channel's request buffer is copied and
    // reduced to that device's slot holding the command (an int16 length,
    // then the frame); a setting command (baud-rate code not kNoBaudRate)
    // also carries the channel number, the baud-rate code and the device's
    // port entry. The result slot, or empty when there is no such device,
    // the command does not fit or the exchange failed. The wait ends at the
    // latest with the deadlines of the exchanges queued before it, or when
    // the channel stops.
    static std::shared_ptr<ByteDataHolder> SendToDevice(RS485ChannelController& controller, int address,
                                                        const std::uint8_t* command, int length,
                                                        int baud_rate_code = kNoBaudRate);
    // The same without the wait: the pending result slot, or an invalid
    // future when nothing was posted (no such device, no buffer, a command
    // that does not fit). The callback lives until its exchange has
    // completed, so the caller may stop waiting whenever it likes; the
    // future delivers at the latest when the channel stops.
    static std::shared_future<std::shared_ptr<ByteDataHolder>> PostToDevice(RS485ChannelController& controller,
                                                                            int address, const std::uint8_t* command,
                                                                            int length,
                                                                            int baud_rate_code = kNoBaudRate);

    std::future<std::shared_ptr<ByteDataHolder>> GetFuture();
    // A new request whose callback is this object; it must not outlive it
    // (wait for the future before letting this object go).
    RS485AccessRequest* CreateAccessRequest();

    void OnResponse(int code, const std::uint8_t* response) override;

private:
    void Deliver(std::shared_ptr<ByteDataHolder> slot);

    const int address_;
    std::mutex mutex_;
    std::unique_ptr<std::promise<std::shared_ptr<ByteDataHolder>>> promise_;
    bool delivered_ = false;
};

}  // namespace orvf
