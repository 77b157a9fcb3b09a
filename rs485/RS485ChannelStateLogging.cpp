/*
 * Chooses the state in which the devices of a logging channel begin and keeps the channel running
 * until it is stopped from outside. The choice depends on whether this is the first logging, on
 * which control is enabled and on the stored backward flow state.
 */
#include "rs485/RS485ChannelStateLogging.h"

#include <string>

#include "foundation/LoggerLog.h"
#include "rs485/RS485ChannelController.h"
#include "rs485/RS485DeviceServices.h"
#include "rs485/RS485DeviceStateInitialize.h"
#include "rs485/RS485DeviceStateLogging.h"
#include "rs485/RS485DeviceStateWaitingForRecovery.h"
#include "rs485/RS485OutputControl.h"

namespace orvf {

namespace {

const std::string kTag = "RS485ChStLogging";

}  // namespace

RS485ChannelStateLogging::RS485ChannelStateLogging() = default;

RS485ChannelStateLogging::~RS485ChannelStateLogging() = default;

RS485DeviceState* RS485ChannelStateLogging::GetInitialDeviceState(RS485ChannelController& controller) {
    RS485DeviceServices& services = controller.GetServices();
    RS485OutputControl& control = controller.GetOutputControl();
    // The first logging is tested before the backward flow, so under a control the devices are
    // initialised even when a backward flow is still set. Both branches return the same state and
    // differ in the log text.
    if (services.IsFirstLogging()) {
        if (control.IsSelfConsumptionEnabled()) {
            LoggerLog::Verbose(kTag, "state self_consumption_control RS485DeviceStateInitialize");
            return RS485DeviceStateInitialize::GetInstance();
        }
        if (control.IsOutputControlEnabled()) {
            LoggerLog::Verbose(kTag, "state output_control RS485DeviceStateInitialize");
            return RS485DeviceStateInitialize::GetInstance();
        }
    }
    // Zero means no backward flow; other codes make the devices wait for recovery.
    const std::int32_t backward = services.GetBackwardFlowState();
    if (backward != 0) {
        LoggerLog::Verbose(kTag, "state RS485DeviceStateWaitingForRecovery backward:" + std::to_string(backward));
        return RS485DeviceStateWaitingForRecovery::GetInstance();
    }
    LoggerLog::Verbose(kTag, "state RS485DeviceStateLogging");
    return RS485DeviceStateLogging::GetInstance();
}

bool RS485ChannelStateLogging::IsLogging() const { return true; }

bool RS485ChannelStateLogging::IsContinue(RS485ChannelController& /*controller*/) { return true; }

}  // namespace orvf
