#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace orvf {

class SummaryDevice;
class TimeStamp;

// The summary devices of one channel, in the order the channel set them up.
// Filled while logging starts, before the summary cycle reads it.
class SummaryChannel {
public:
    explicit SummaryChannel(std::int32_t channel_no);
    virtual ~SummaryChannel();

    SummaryChannel(const SummaryChannel&) = delete;
    SummaryChannel& operator=(const SummaryChannel&) = delete;

    // An empty pointer is ignored.
    void AddSummaryDevice(const std::shared_ptr<SummaryDevice>& device);
    // Closes the period of every device, in order.
    // closing: the last summary before logging stops.
    void Summarize(const std::shared_ptr<TimeStamp>& time, bool closing = false);

    std::int32_t GetChannelNo() const { return channel_no_; }

private:
    const std::int32_t channel_no_;
    std::vector<std::shared_ptr<SummaryDevice>> devices_;
};

}  // namespace orvf
