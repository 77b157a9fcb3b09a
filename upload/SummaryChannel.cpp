/*
 * Passes a summary call on to the channel's devices, one after another on the caller's thread.
 */
#include "upload/SummaryChannel.h"

#include "upload/SummaryDevice.h"

namespace orvf {

SummaryChannel::SummaryChannel(std::int32_t channel_no) : channel_no_(channel_no) {}

SummaryChannel::~SummaryChannel() = default;

void SummaryChannel::AddSummaryDevice(const std::shared_ptr<SummaryDevice>& device) {
    // Summarize calls through every stored pointer without testing it again.
    if (device) devices_.push_back(device);
}

void SummaryChannel::Summarize(const std::shared_ptr<TimeStamp>& time, bool closing) {
    for (const auto& device : devices_) device->Summarize(time, closing);
}

}  // namespace orvf
