#include "control/SelfConsumptionControl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "control/SelfConsumptionAnalogControl.h"
#include "core/OrvalenLoggerStateManager.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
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
    const bool broadcast = settings->GetBroadcast() != 0;
    upr_control_behavior_ = settings->GetUprControlBehavior() != 0 ? 1 : 0;
    std::vector<std::int32_t> meters;
    if (enabled == XmlDataGeneralSelfConsumptionControl::kModeAnalog) {
        auto analog = std::make_shared<SelfConsumptionAnalogControl>();
        analog->SetBroadcast(broadcast);
        analog->SetBroadcastIntervalMs(static_cast<std::int32_t>(settings->GetBroadcastInterval() * 1000.0));
        analog->SetUprControlBehavior(upr_control_behavior_);
        std::lock_guard<std::mutex> lock(mutex_);
        analog_control_ = analog;
    } else {
        for (const std::string& text : settings->GetPurchaseMeterIds()) {
            std::int32_t failed = 0;
            const std::int32_t number = StringUtil::ToInt(text, &failed);
            if (!text.empty() && failed != -1) meters.push_back(number);
        }
    }
    SetPurchaseMeterDeviceIds(std::move(meters));
    broadcast_ = broadcast;
    std::int32_t interval_ms = 0;
    if (broadcast) {
        interval_ms = static_cast<std::int32_t>(settings->GetPurchaseMeterInterval() * 1000.0);
        if (interval_ms == 0) interval_ms = 1000;
    }
    purchase_meter_interval_ms_ = interval_ms;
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

bool SelfConsumptionControl::IsBroadcast() const {
    if (IsAnalogMode()) {
        const auto analog = GetAnalogControl();
        return analog && analog->IsBroadcast();
    }
    return IsDigitalMode() && broadcast_;
}

void SelfConsumptionControl::SetBroadcast(bool on) {
    broadcast_ = on;
    if (const auto analog = GetAnalogControl()) analog->SetBroadcast(on);
}

std::vector<std::int32_t> SelfConsumptionControl::GetPurchaseMeterDeviceId() const {
    if (!IsDigitalMode()) return {};
    std::lock_guard<std::mutex> lock(mutex_);
    return purchase_meter_ids_;
}

bool SelfConsumptionControl::IsPurchaseMeter(std::int32_t device_number) const {
    const std::vector<std::int32_t> meters = GetPurchaseMeterDeviceId();
    return std::find(meters.begin(), meters.end(), device_number) != meters.end();
}

void SelfConsumptionControl::SetPurchaseMeterDeviceIds(std::vector<std::int32_t> device_numbers) {
    std::lock_guard<std::mutex> lock(mutex_);
    purchase_meter_ids_ = std::move(device_numbers);
}

std::int32_t SelfConsumptionControl::GetPurchaseMeterIntervalMs(std::int32_t interval_ms) const {
    if (!IsEnabled() || !broadcast_) return 0;
    return std::min(purchase_meter_interval_ms_.load(), interval_ms);
}

void SelfConsumptionControl::SetPurchaseMeterIntervalMs(std::int32_t milliseconds) {
    purchase_meter_interval_ms_ = milliseconds;
}

void SelfConsumptionControl::SetMode(std::int32_t mode) {
    if (mode == XmlDataGeneralSelfConsumptionControl::kModeAnalog) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!analog_control_) analog_control_ = std::make_shared<SelfConsumptionAnalogControl>();
    }
    mode_ = mode;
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
