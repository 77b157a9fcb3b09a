/*
 * Answers questions from the RS-485 layer by passing each one to the manager that owns the
 * subject: summaries, logging, backward flow or the interface log. Install puts one instance
 * behind the RS485DeviceServices interface, so the controllers need no dependency on the core.
 * Device records made by AttachDevice come back later in RegisterChannelSummary, which picks out
 * their summary devices and hands them to the summary manager as one channel.
 */
#include "core/LoggerDeviceServices.h"

#include "core/LoggerManager.h"
#include "core/LoggerStateRecord.h"
#include "core/LoggingManager.h"
#include "core/OrvalenLoggerStateManager.h"
#include "upload/SummaryChannel.h"
#include "upload/SummaryDeviceRecord.h"
#include "upload/SummaryManager.h"
#include "upload/ZelOutputLog.h"
#include "upload/ZelSettingXmlManager.h"

namespace orvf {

// Called from the LoggerManager constructor, before any logging can start and ask for these
// services.
void LoggerDeviceServices::Install() { RS485DeviceServices::Register(std::make_shared<LoggerDeviceServices>()); }

std::shared_ptr<RS485DeviceValueRecord> LoggerDeviceServices::AttachDevice(
    std::int32_t /*channel_number*/, const std::string& device_key,
    const std::shared_ptr<MeasurementDevice>& catalogue_device) {
    return SummaryDeviceRecord::Attach(device_key, catalogue_device);
}

bool LoggerDeviceServices::IsSummaryRunning() { return SummaryManager::GetInstance()->IsRunning(); }

std::vector<StatusLogData> LoggerDeviceServices::GetUnrecoveredErrors() {
    return LoggingManager::GetInstance()->GetUnrecoveredDeviceErrors();
}

std::int32_t LoggerDeviceServices::GetBackwardFlowState() {
    return OrvalenLoggerStateManager::GetInstance()->GetBackwardFlowState();
}

// The state judged is the one the caller passes in, not one read again here, so a caller can put
// several questions about the same reading.
bool LoggerDeviceServices::IsRestartAfterStop(std::int32_t backward_flow_state) {
    return OrvalenLoggerStateManager::GetInstance()->GetLoggerStateRecord().IsAutoRecovery(backward_flow_state);
}

bool LoggerDeviceServices::IsOutputControlAllowed(std::int32_t backward_flow_state) {
    return OrvalenLoggerStateManager::GetInstance()->GetLoggerStateRecord().IsOutputControlAllowed(backward_flow_state);
}

void LoggerDeviceServices::ReleaseBackwardFlow() { OrvalenLoggerStateManager::GetInstance()->ReleaseBackwardFlow(); }

// Looks at the logger manager without creating it; while none exists the answer is false.
bool LoggerDeviceServices::IsFirstLogging() { return LoggerManager::IsFirstLoggingIfBuilt(); }

void LoggerDeviceServices::RegisterChannelSummary(std::int32_t channel_number,
                                                  const std::vector<std::shared_ptr<RS485DeviceValueRecord>>& records) {
    auto channel = std::make_shared<SummaryChannel>(channel_number);
    for (const auto& record : records) {
        // A record of another type, or a null one, casts to null and is left out; the channel is
        // still added, even when it ends up with no devices.
        const auto summary = std::dynamic_pointer_cast<SummaryDeviceRecord>(record);
        if (summary) channel->AddSummaryDevice(summary->GetSummaryDevice());
    }
    SummaryManager::GetInstance()->AddSummaryChannel(channel);
}

void LoggerDeviceServices::WriteInterfaceLog() {
    // The enabled check comes first, so the log object is not even asked for while the setting is
    // off.
    if (ZelSettingXmlManager::GetInstance()->IsEnabled()) ZelOutputLog::GetInstance()->WriteLog();
}

}  // namespace orvf
