#pragma once

#include <cstdint>

#include "command/LoggerLifecycleControl.h"

namespace orvf {

// The commands' way to the logger manager, registered by it.
class LoggerLifecycleAdapter : public LoggerLifecycleControl {
public:
    LoggerLifecycleAdapter();
    ~LoggerLifecycleAdapter() override;

    void StartLogging() override;
    void StopLogging() override;
    void StartRebootSequence() override;
    void CancelRebootSequence() override;
    void KillLoggerProcess() override;
    std::uint8_t GetEditState() override;
};

}  // namespace orvf
