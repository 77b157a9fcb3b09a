/*
 * Do-nothing defaults for a polled channel; this Execute reports no completion, so WakeUp must
 * come from elsewhere.
 */
#include "rs485/ChannelWorkerInterface.h"

namespace orvf {

ChannelWorkerInterface::~ChannelWorkerInterface() = default;

void ChannelWorkerInterface::Execute() {}

bool ChannelWorkerInterface::IsContinue() { return false; }

void ChannelWorkerInterface::OnFinish() {}

int ChannelWorkerInterface::GetInterval() { return 0; }

}  // namespace orvf
