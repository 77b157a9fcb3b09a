#include "control/SelfConsumptionControl.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "control/SelfConsumptionAnalogControl.h"
#include "core/OrvalenLoggerStateManager.h"
#include "foundation/LoggerLog.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/XmlDataGeneral.h"
#include "settings/XmlDataGeneralSelfConsumptionControl.h"

namespace orvf {

namespace {

const std::string kTag = "SCCtl";
const float kFullRate = 100.0f;

float RoundToTenth(float value) { return std::round(value * 10.0f) / 10.0f; }

std::string FormatRate(float value) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%f", static_cast<double>(value));
    return buffer;
}

}  // namespace

SelfConsumptionControl::SelfConsumptionControl() = default;

SelfConsumptionControl::~SelfConsumptionControl() = default;

SelfConsumptionControl* SelfConsumptionControl::GetInstance() { return Singleton<SelfConsumptionControl>::Get(); }

void SelfConsumptionControl::ResetInstanceForTest() { Singleton<SelfConsumptionControl>::Reset(); }

void SelfConsumptionControl::UdSCSetting() {
    LoggerLog::Debug(kTag, "UdSCSetting");
    const std::shared_ptr<const XmlDataGeneral> general = SystemSettingXmlManager::GetInstance()->GetGeneral();
    const std::shared_ptr<const XmlDataGeneralSelfConsumptionControl> settings =
        general ? general->GetSelfConsumptionControl() : nullptr;
    if (!settings) return;
    StopLogging();
    const std::int32_t enabled = settings->GetEnabled();
    LoggerLog::Info(kTag, "controlEnabled[" + std::to_string(enabled) + "]");
    if (enabled != XmlDataGeneralSelfConsumptionControl::kModeDigital &&
        enabled != XmlDataGeneralSelfConsumptionControl::kModeAnalog) {
        mode_ = XmlDataGeneralSelfConsumptionControl::kModeOff;
        SetOutputRate(kFullRate);
        return;
    }
    if (enabled == XmlDataGeneralSelfConsumptionControl::kModeAnalog) {
        std::lock_guard<std::mutex> lock(mutex_);
        analog_control_ = std::make_shared<SelfConsumptionAnalogControl>();
    }
    upr_control_behavior_ = settings->GetUprControlBehavior() != 0 ? 1 : 0;
    mode_ = enabled;
    SetOutputZeroRate();
}

bool SelfConsumptionControl::IsEnabled() const { return mode_ != XmlDataGeneralSelfConsumptionControl::kModeOff; }

bool SelfConsumptionControl::IsDigitalMode() const {
    return mode_ == XmlDataGeneralSelfConsumptionControl::kModeDigital;
}

bool SelfConsumptionControl::IsAnalogMode() const { return mode_ == XmlDataGeneralSelfConsumptionControl::kModeAnalog; }

float SelfConsumptionControl::GetOutputRate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return IsEnabled() ? RoundToTenth(output_rate_) : kFullRate;
}

void SelfConsumptionControl::SetOutputRate(float rate) {
    const float rounded = RoundToTenth(rate);
    std::lock_guard<std::mutex> lock(mutex_);
    if (rounded == output_rate_) return;
    LoggerLog::Info(kTag, "Set Output Rate [" + FormatRate(output_rate_) + "] -> [" + FormatRate(rounded) + "]");
    output_rate_ = rounded;
}

void SelfConsumptionControl::SetOutputZeroRate() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (output_rate_ != 0.0f) LoggerLog::Info(kTag, "Set Output Zero Rate [" + FormatRate(output_rate_) + "] -> [0]");
    output_rate_ = 0.0f;
}

std::int32_t SelfConsumptionControl::GetUprControlBehavior() const {
    return IsEnabled() ? upr_control_behavior_.load() : 0;
}

void SelfConsumptionControl::NotifyBackwardFlow() {
    if (!IsEnabled()) return;
    const OrvalenLoggerStateManager* states = OrvalenLoggerStateManager::GetInstance();
    const std::int32_t state = states->GetBackwardFlowState();
    if (!states->GetLoggerStateRecord().IsOutputControlAllowed(state)) {
        LoggerLog::Debug(kTag, "Auto Reb Yes st:" + std::to_string(state));
        SetOutputRate(0.0f);
    } else {
        LoggerLog::Debug(kTag, "Auto Reb No st:" + std::to_string(state));
    }
}

void SelfConsumptionControl::SetDeviceCheckFlag(bool flag) { device_check_flag_ = flag; }

bool SelfConsumptionControl::GetDeviceCheckFlag() const { return device_check_flag_; }

void SelfConsumptionControl::StartLogging() {
    // The analog loop fills this in.
}

void SelfConsumptionControl::StopLogging() { LoggerLog::Debug(kTag, " StopLogging"); }

std::shared_ptr<SelfConsumptionAnalogControl> SelfConsumptionControl::GetAnalogControl() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return analog_control_;
}

void SelfConsumptionControl::SetUprContactState(bool on) { upr_contact_state_ = on; }

bool SelfConsumptionControl::GetUprContactState() const { return upr_contact_state_; }

}  // namespace orvf
