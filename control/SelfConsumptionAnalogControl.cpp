/*
 * Steers the PCS output rate from a power value that the board reads as an analog input.
 * Initialize turns the settings into scales, limits and counter maxima; StartLogging then hooks
 * the board's UPR callback and starts a timer thread. On each tick the thread reads the board,
 * handles a UPR, checks the range and, when a setting cycle is full, calculates a new rate and
 * hands it to SelfConsumptionControl. PCS readings arriving through SetMeasurementValue set the
 * ceiling of that rate. mutex_ guards the control values, timer_mutex_ the thread, board and
 * outlets, and lifecycle_mutex_ keeps start and stop apart.
 */
#include "control/SelfConsumptionAnalogControl.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "control/OutputControlManager.h"
#include "control/SelfConsumptionAnalogOutlets.h"
#include "control/SelfConsumptionControl.h"
#include "database/ContactInputStatusDatabase.h"
#include "foundation/Clock.h"
#include "foundation/Constants.h"
#include "foundation/LoggerAnalogLog.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "foundation/TimeStamp.h"
#include "foundation/UnitUtility.h"
#include "platform/BoardInterface.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/XmlDataChannel.h"
#include "settings/XmlDataChannelAddress.h"
#include "settings/XmlDataChannelList.h"
#include "settings/XmlDataDeviceList.h"
#include "settings/XmlDataEntryList.h"
#include "settings/XmlDataGeneral.h"
#include "settings/XmlDataGeneralSelfConsumptionControl.h"
#include "settings/XmlDataPcsAttributeList.h"

namespace orvf {

namespace {

const std::string kTag = "SCAnaCtl";
// SetMeasurementValue drops readings that carry any other measurement id.
const std::string kPcsOutputId = "111202";
const std::string kInitialize = "Initialize";

std::string Bool01(bool value) { return value ? "1" : "0"; }

std::string F(double value) { return StringUtil::Format("%f", value); }

// Rates are kept to one decimal, 42.46 becoming 42.5, so that StepControl's exact comparison with
// the rate in force does not see a change in tiny float differences.
float RoundToTenth(float value) { return std::round(value * 10.0f) / 10.0f; }

// Counts up by n, not beyond the limit; a count at or past it stays.
std::int32_t CountUp(std::int32_t count, std::int64_t n, std::int32_t limit) {
    if (count >= limit) return count;
    // The sum is formed in 64 bits, so a long run of skipped ticks cannot overflow it. With a
    // count of 8, n of 5 and a limit of 10 the result is 10.
    return static_cast<std::int32_t>(std::min<std::int64_t>(limit, count + n));
}

// The channel of that number, or empty.
std::shared_ptr<const XmlDataChannel> FindChannel(const XmlDataChannelList* channels, std::int32_t number) {
    if (channels == nullptr) return nullptr;
    for (const auto& candidate : channels->GetChannels()) {
        // Null entries are passed over, and where a number appears twice the first channel is
        // taken.
        if (candidate && candidate->GetNo() == number) return candidate;
    }
    return nullptr;
}

// The PCS at that address of the channel takes part in the control.
bool TakesPart(const XmlDataChannel& channel, std::int32_t address_no) {
    for (const auto& address : channel.GetAddressList()) {
        // An address listed more than once takes part as soon as one of its entries is enabled.
        if (address && address->GetNo() == address_no && address->GetSelfConsumptionControlEnabled() != 0) return true;
    }
    return false;
}

}  // namespace

SelfConsumptionAnalogControl::SelfConsumptionAnalogControl() = default;

SelfConsumptionAnalogControl::~SelfConsumptionAnalogControl() {
    // The timer thread, the board callback and the clock listener all hold this object's pointer,
    // so they must be gone before any member is destroyed. It runs without mutex_, which a pass
    // still under way needs in order to end.
    StopLogging();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    measurement_values_.clear();
    pcs_info_map_.clear();
}

// ---- Set-up ----

bool SelfConsumptionAnalogControl::Initialize() {
    // Checks come before changes: a missing section, a missing tag or a wrong mode returns false
    // while the members are untouched and a running timer still runs.
    SystemSettingXmlManager* system = SystemSettingXmlManager::GetInstance();
    const std::shared_ptr<const XmlDataGeneral> general = system->GetGeneral();
    if (!general) {
        LoggerLog::Error(kTag, kInitialize + " SystemSetting.xml general not exist");
        return false;
    }
    const std::shared_ptr<const XmlDataGeneralSelfConsumptionControl> settings = general->GetSelfConsumptionControl();
    if (!settings) {
        LoggerLog::Error(kTag, kInitialize + " SystemSetting.xml SCCtl not exist");
        return false;
    }
    const std::shared_ptr<const XmlDataDeviceList> devices = system->GetDeviceList();
    if (!devices) {
        LoggerLog::Error(kTag, kInitialize + " SystemSetting.xml DevList not exist");
        return false;
    }
    if (!HasAnalogSettings(*settings)) return false;
    // Must stay ahead of the lock below. StopLogging waits for the timer thread, and a pass that
    // waits for mutex_ would never end if it were held here.
    if (IsRunning()) StopLogging();
    const DaemonSettings daemon = ReadDaemonSettings();

    // Runs once on a fresh controller, before it is handed out: nothing
    // else reads these members yet.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The order of the following steps matters: the dead zone needs the total capacity, the slope
    // needs the power scale, and CalcUprValue needs both of them and the UPR threshold.
    if (!ReadPowerScaleLocked(*settings)) return false;
    ReadControlSettingsLocked(*settings);
    up_ratio_ = daemon.up_ratio;
    LogSettingsLocked(daemon);
    // The channel list may be missing, which leaves every PCS out of the ceiling but still counts
    // its capacity. The temporary that owns the raw pointer lives until the call returns.
    if (!ReadPcsListLocked(*devices, system->GetChannelList().get(), daemon.interval_ratio)) return false;
    DeriveWorkingValuesLocked(*settings, daemon);
    // A trip level the board cannot hold fails the whole set-up, although the other members are
    // filled by then.
    return CalcUprValue();
}

bool SelfConsumptionAnalogControl::HasAnalogSettings(const XmlDataGeneralSelfConsumptionControl& settings) {
    LoggerLog::Info(kTag, "selfconsumptioncontrol analog systemsetting.xml read start");
    for (const std::string* tag :
         {&kXmlSelfConsumptionPowerValueMax, &kXmlSelfConsumptionPowerValueMaxUnit, &kXmlSelfConsumptionPowerValueMin,
          &kXmlSelfConsumptionPowerValueMinUnit, &kXmlSelfConsumptionThreshold, &kXmlSelfConsumptionHysteresis,
          &kXmlSelfConsumptionUprThreshold, &kXmlSelfConsumptionKp, &kXmlSelfConsumptionKd, &kXmlSelfConsumptionStep,
          &kXmlSelfConsumptionBroadcast, &kXmlSelfConsumptionBroadcastInterval, &kXmlSelfConsumptionResponseUp,
          &kXmlSelfConsumptionResponseUpUnit, &kXmlSelfConsumptionResponseDown, &kXmlSelfConsumptionResponseDownUnit,
          &kXmlSelfConsumptionAnalogUpperLimit, &kXmlSelfConsumptionAnalogLowerLimit,
          &kXmlSelfConsumptionAnalogLimitOverTime, &kXmlSelfConsumptionUprControlBehavior}) {
        // Having a default is not enough: each listed tag must have been accepted from the
        // settings. The first one that was not ends the check, so the log names just that tag.
        if (!settings.HasAcceptedElement(*tag)) {
            LoggerLog::Info(kTag, "selfconsumptioncontrol systemsetting.xml read analog tag not find:" + *tag);
            return false;
        }
    }
    LoggerLog::Info(kTag, "selfconsumptioncontrol analog systemsetting.xml read success");
    if (settings.GetEnabled() != XmlDataGeneralSelfConsumptionControl::kModeAnalog) {
        LoggerLog::Error(kTag, kInitialize + " SCCtl not Ana setting");
        return false;
    }
    return true;
}

SelfConsumptionAnalogControl::DaemonSettings SelfConsumptionAnalogControl::ReadDaemonSettings() {
    // Called before Initialize takes mutex_, so the settings manager is not entered under that
    // lock.
    LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
    DaemonSettings daemon;
    daemon.dead_ratio = settings->GetSelfConsumptionAnalogDeadRatio();
    daemon.up_ratio = settings->GetSelfConsumptionAnalogUpRatio();
    daemon.interval_ratio = settings->GetSelfConsumptionAnalogIntervalRatio();
    daemon.release_time = settings->GetSelfConsumptionAnalogPcsReleaseTime();
    return daemon;
}

bool SelfConsumptionAnalogControl::ReadPowerScaleLocked(const XmlDataGeneralSelfConsumptionControl& settings) {
    // Unit 1 scales by 1000, other units leave the number as it is, so the scale ends in watts. A
    // setting of 500 with unit 1 becomes 500000. The widening to 64 bits comes before the
    // multiplication.
    power_value_max_ = static_cast<std::int64_t>(settings.GetPowerValueMax()) *
                       (settings.GetPowerValueMaxUnit() == 1 ? 1000 : 1);
    power_value_min_ = static_cast<std::int64_t>(settings.GetPowerValueMin()) *
                       (settings.GetPowerValueMinUnit() == 1 ? 1000 : 1);
    // Transformer values are optional, and the first of them decides: without it the scale stays
    // as set and the other three are not read.
    if (settings.HasAcceptedElement(kXmlSelfConsumptionVt1)) {
        // A transformer value that was refused counts as missing.
        vt1_ = settings.GetVt1();
        vt2_ = settings.HasAcceptedElement(kXmlSelfConsumptionVt2) ? settings.GetVt2() : 0;
        ct1_ = settings.HasAcceptedElement(kXmlSelfConsumptionCt1) ? settings.GetCt1() : 0;
        ct2_ = settings.HasAcceptedElement(kXmlSelfConsumptionCt2) ? settings.GetCt2() : 0;
        // Whole-number division drops the fraction: 6600 / 110 gives 60, 50 / 5 gives 10, and the
        // power scale is multiplied by 600. A ratio below 1 becomes 0 and is refused just like a
        // zero divisor.
        const std::int64_t voltage_ratio = vt2_ != 0 ? vt1_ / vt2_ : 0;
        const std::int64_t current_ratio = ct2_ != 0 ? ct1_ / ct2_ : 0;
        if (voltage_ratio == 0 || current_ratio == 0) {
            LoggerLog::Error(kTag, kInitialize + StringUtil::Format(" transformer ratio 0 vt1:%d vt2:%d ct1:%d ct2:%d",
                                                                    vt1_, vt2_, ct1_, ct2_));
            return false;
        }
        const double ratio = static_cast<double>(voltage_ratio * current_ratio);
        power_value_max_ = static_cast<std::int64_t>(std::round(static_cast<double>(power_value_max_) * ratio));
        power_value_min_ = static_cast<std::int64_t>(std::round(static_cast<double>(power_value_min_) * ratio));
    }
    // CalcUprValue divides by the difference of the two, and with equal ends each reading would
    // mean the same power.
    if (power_value_max_ == power_value_min_) {
        LoggerLog::Error(kTag, kInitialize + " powerValueMax equals powerValueMin");
        return false;
    }
    return true;
}

void SelfConsumptionAnalogControl::ReadControlSettingsLocked(const XmlDataGeneralSelfConsumptionControl& settings) {
    threshold_ = settings.GetThreshold();
    particular_threshold_ = settings.HasAcceptedElement(kXmlSelfConsumptionParticularThreshold)
                                ? settings.GetParticularThreshold()
                                : 0;
    // The setting alone does not switch the threshold over: CalcControlValueLocked also wants
    // EnableParticularThreshold to have been called.
    use_particular_threshold_ = settings.HasAcceptedElement(kXmlSelfConsumptionUseParticularThreshold) &&
                                settings.IsUseParticularThreshold();
    hysteresis_ = settings.GetHysteresis();
    upr_threshold_ = settings.GetUprThreshold();
    kp_ = settings.GetKp();
    kd_ = settings.GetKd();
    broadcast_ = settings.GetBroadcast() != 0;
    // Seconds in the settings, milliseconds here; pcs_setting_cycle_ is taken from the setting
    // again and stays in seconds.
    broadcast_interval_ = static_cast<std::int32_t>(settings.GetBroadcastInterval() * 1000.0);
    // Folded to 0 or 1, as later code compares it with 1 alone.
    upr_control_behavior_ = settings.GetUprControlBehavior() != 0 ? 1 : 0;
    step_ = settings.GetStep();
    // Percent becomes a fraction of capacity per second, and unit 1 means per minute. A setting of
    // 30 with unit 1 gives 30 / 100 / 60 = 0.005 per second.
    response_up_ = settings.GetResponseUp() / 100.0 / (settings.GetResponseUpUnit() == 1 ? 60.0 : 1.0);
    response_down_ = settings.GetResponseDown() / 100.0 / (settings.GetResponseDownUnit() == 1 ? 60.0 : 1.0);
    analog_upper_limit_ = settings.GetAnalogUpperLimit();
    analog_lower_limit_ = settings.GetAnalogLowerLimit();
    analog_limit_over_time_ = settings.GetAnalogLimitOverTime();
}

void SelfConsumptionAnalogControl::LogSettingsLocked(const DaemonSettings& daemon) const {
    LoggerLog::Verbose(kTag, "power_value_max_[" + std::to_string(power_value_max_) + "]");
    LoggerLog::Verbose(kTag, "power_value_min_[" + std::to_string(power_value_min_) + "]");
    if (vt1_ != 0) {
        LoggerLog::Verbose(kTag, StringUtil::Format("vt1_[%d]", vt1_));
        LoggerLog::Verbose(kTag, StringUtil::Format("vt2_[%d]", vt2_));
        LoggerLog::Verbose(kTag, StringUtil::Format("ct1_[%d]", ct1_));
        LoggerLog::Verbose(kTag, StringUtil::Format("ct2_[%d]", ct2_));
    }
    LoggerLog::Verbose(kTag, StringUtil::Format("threshold_[%d]", threshold_));
    LoggerLog::Verbose(kTag, StringUtil::Format("particular_threshold_[%d]", particular_threshold_));
    LoggerLog::Verbose(kTag, StringUtil::Format("use_particular_threshold[%d]", use_particular_threshold_ ? 1 : 0));
    LoggerLog::Verbose(kTag, StringUtil::Format("hysteresis_[%d]", hysteresis_));
    LoggerLog::Verbose(kTag, StringUtil::Format("upr_threshold_[%d]", upr_threshold_));
    LoggerLog::Verbose(kTag, StringUtil::Format("kp_[%f]", kp_));
    LoggerLog::Verbose(kTag, StringUtil::Format("kd_[%f]", kd_));
    LoggerLog::Verbose(kTag, "broadcast_[" + Bool01(broadcast_) + "]");
    LoggerLog::Verbose(kTag, StringUtil::Format("broadcast_interval_[%d]", broadcast_interval_));
    LoggerLog::Verbose(kTag, StringUtil::Format("upr_control_behavior_[%d]", upr_control_behavior_));
    LoggerLog::Verbose(kTag, StringUtil::Format("step_[%d]", step_));
    LoggerLog::Verbose(kTag, StringUtil::Format("response_up_[%f]", response_up_));
    LoggerLog::Verbose(kTag, StringUtil::Format("response_down_[%f]", response_down_));
    LoggerLog::Verbose(kTag, StringUtil::Format("analog_upper_limit_[%d]", analog_upper_limit_));
    LoggerLog::Verbose(kTag, StringUtil::Format("analog_lower_limit_[%d]", analog_lower_limit_));
    LoggerLog::Verbose(kTag, StringUtil::Format("analog_limit_over_time_[%d]", analog_limit_over_time_));
    LoggerLog::Verbose(kTag, StringUtil::Format("upr_pcs_release_cnt_max_[%d]", daemon.release_time));
    LoggerLog::Verbose(kTag, "dead_ratio[" + F(daemon.dead_ratio) + "]");
    LoggerLog::Verbose(kTag, "up_ratio_[" + std::to_string(up_ratio_) + "]");
    LoggerLog::Verbose(kTag, "interval_ratio[" + F(daemon.interval_ratio) + "]");

}

bool SelfConsumptionAnalogControl::ReadPcsListLocked(const XmlDataDeviceList& devices,
                                                     const XmlDataChannelList* channels, double interval_ratio) {
    const auto pcs_list = devices.GetPcsList();
    // Without the list there is no capacity to steer against, so the set-up fails before the old
    // total and map are cleared.
    if (!pcs_list) {
        LoggerLog::Error(kTag, "pcs_list is null!");
        return false;
    }
    pcs_capacity_total_ = 0.0;
    pcs_info_map_.clear();
    for (const auto& pcs : pcs_list->GetEntries()) {
        const auto* values = pcs ? pcs->GetPcsGeneral() : nullptr;
        if (values == nullptr) continue;
        const double rated = OutputControlManager::ReadCapacity("ratedOutput", values->GetRatedOutput());
        const double solar = OutputControlManager::ReadCapacity("solarBatteryPower", values->GetSolarBatteryPower());
        // The smaller of the two limits what a PCS can deliver: rated 5.5 with solar 4.8 counts as
        // 4.8.
        const double capacity = std::min(rated, solar);
        // Added before the check of the channel, so a PCS that takes no part in the control still
        // belongs to the total that thresholds and steps are measured against.
        pcs_capacity_total_ += capacity;
        const std::shared_ptr<const XmlDataChannel> channel = FindChannel(channels, values->GetRs485Interface());
        if (!channel || !TakesPart(*channel, values->GetCommunicationAddress())) continue;
        // The key that SetMeasurementValue looks readings up by: channel 1 and address 5 give
        // "0105". A change of this format must be made on the sender's side too, or its readings
        // are dropped.
        const std::string id =
            StringUtil::Format("%02d%02d", values->GetRs485Interface(), values->GetCommunicationAddress());
        auto info = std::make_shared<SelfConsumptionAnalogPcsInfo>();
        info->capacity_ = capacity;
        const double interval = static_cast<double>(channel->GetReceptionInterval()) * 1000.0 * interval_ratio;
        // How old a reading may be and still count. A reception interval of 60 s with a ratio of
        // 1.5 gives 90000 ms. Zero or less is stored as 0 instead of being cast to a huge unsigned
        // number.
        info->interval_ms_ = interval > 0.0 ? static_cast<std::uint64_t>(interval) : 0;
        // Two entries with the same channel and address leave the later one in the map, while both
        // have been added to the total.
        pcs_info_map_[id] = info;
        LoggerLog::Verbose(kTag, "rated_output:" + F(rated) + " solar_battery_power:" + F(solar) + " Pid:" + id +
                                     " capacity:" + F(capacity) +
                                     " interval:" + std::to_string(channel->GetReceptionInterval() * 1000) +
                                     " ratio:" + F(interval_ratio));
    }
    // Written as a negated comparison so that a total that is not a number is refused along with
    // zero.
    if (!(pcs_capacity_total_ > 0.0)) {
        // Every control step divides by it.
        LoggerLog::Error(kTag, kInitialize + " pcs capacity total is 0");
        return false;
    }
    return true;
}

void SelfConsumptionAnalogControl::DeriveWorkingValuesLocked(const XmlDataGeneralSelfConsumptionControl& settings,
                                                             const DaemonSettings& daemon) {
    // In the capacity's own unit: 50 kW with a ratio of 1 percent ignores corrections smaller than
    // 0.5 kW.
    dead_zone_ = pcs_capacity_total_ * (daemon.dead_ratio / 100.0);
    LoggerLog::Verbose(kTag, StringUtil::Format("pcs panel:%f, dead zone:%f", pcs_capacity_total_, dead_zone_));
    // Power per board count over a span of 3200 counts: 0 to 500000 W gives 156.25 W per count.
    // The intercept is the power at kScaleLowCounts, not at count 0.
    slope_ = static_cast<double>(power_value_max_ - power_value_min_) / 3200.0;
    intercept_ = static_cast<double>(power_value_min_);
    LoggerLog::Verbose(kTag, StringUtil::Format("slope_:%f, intercept_:%f ", slope_, intercept_));
    // Has to follow the intercept, because the reset sets both power values to it.
    ResetControlStateLocked();
    limit_over_upper_cnt_ = 0;
    limit_over_lower_cnt_ = 0;
    // Seconds become a number of ticks; with a tick of 100 ms, 5 s would be 50.
    limit_over_cnt_max_ = analog_limit_over_time_ * 1000 / static_cast<std::int32_t>(kTickMs);
    upr_pcs_release_cnt_max_ = daemon.release_time * 1000 / static_cast<std::int32_t>(kTickMs);
    // Starts full, so no release wait applies until a UPR has happened. pcs_output_cnt_ below
    // starts at 0 instead, so the first step waits one whole cycle.
    upr_pcs_release_cnt_ = upr_pcs_release_cnt_max_;
    LoggerLog::Verbose(kTag, "limit_over_cnt_max_:" + std::to_string(limit_over_cnt_max_) +
                                 " limit_over_upper_cnt_:0 limit_over_lower_cnt_:0");
    LoggerLog::Verbose(kTag, "upr_pcs_release_cnt_max_:" + std::to_string(upr_pcs_release_cnt_max_) +
                                 " upr_pcs_release_cnt_:" + std::to_string(upr_pcs_release_cnt_));
    // The time between two steps in seconds. It feeds both the tick count below and the largest
    // change that CalcControlValueLocked allows for one step.
    pcs_setting_cycle_ = broadcast_ ? settings.GetBroadcastInterval() : static_cast<double>(step_);
    LoggerLog::Verbose(kTag, "pcs_setting_cycle_:" + F(pcs_setting_cycle_));
    pcs_output_cnt_max_ = static_cast<std::int32_t>(pcs_setting_cycle_ * 1000.0 / static_cast<double>(kTickMs));
    pcs_output_cnt_ = 0;
}

bool SelfConsumptionAnalogControl::CalcUprValue() {
    // Percent of the kW total, in watts: 10 percent of 50 kW is 5000. The method takes no lock
    // itself; Initialize calls it while holding mutex_.
    const double upr_power = upr_threshold_ * pcs_capacity_total_ / 100.0 * 1000.0;
    const std::int64_t diff = power_value_max_ - power_value_min_;
    // The offset term in integers, wide enough for any accepted setting.
    const __int128 offset = (static_cast<__int128>(-3200) * power_value_min_) / diff;
    // Turns the power formula of ApplyLimits round, from watts to counts. For a scale of 0 to
    // 500000, 5000 W lies 32 counts above kScaleLowCounts. For -500000 to 500000 the offset is
    // 1600 and the power adds 16, so it lies 1616 above.
    const double value = upr_power * 3200.0 / static_cast<double>(diff) + static_cast<double>(offset) +
                         static_cast<double>(kScaleLowCounts);
    LoggerLog::Verbose(kTag, "angif return upr_value:" + F(value) + " upr_power_val:" + F(upr_power));
    // Also protects the cast below, since converting a double that does not fit the integer is
    // undefined.
    if (!std::isfinite(value) || value < 0.0 || value > static_cast<double>(kBoardMaxCounts)) {
        // The board could never fire on it, or fires always.
        LoggerLog::Error(kTag, kInitialize + " upr_value out of the board range:" + F(value));
        return false;
    }
    upr_value_ = static_cast<std::int32_t>(value);
    return true;
}

// ---- Start and stop ----

void SelfConsumptionAnalogControl::StartLogging(std::shared_ptr<BoardInterface> board,
                                                std::shared_ptr<SelfConsumptionAnalogOutlets> outlets) {
    // Held for the whole method, so a stop cannot run between hooking the board and starting the
    // thread.
    std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
    LoggerLog::Debug(kTag, "StartLogging");
    // An event left from before the start must not trip the first pass. Cleared before the
    // callback is set, so that an event raised by the new callback is kept.
    upr_occurred_ = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        upr_state_ = 0;
    }
    if (!board) {
        LoggerLog::Error(kTag, "StartLogging no board");
        return;
    }
    // A failed start is logged and the rest goes on; the passes then work with whatever ReadBoard
    // obtains.
    if (const int result = board->StartAnalog()) {
        LoggerLog::Error(kTag, StringUtil::Format("StartLogging angif_start err:%d", result));
    }
    // The callback uses this object, so it may stay set only until StopLogging removes it.
    board->SetAnalogCallback([this](int value) {
        AngifFuncCallback(value);
        return 0;
    });
    std::lock_guard<std::mutex> timer(timer_mutex_);
    board_ = std::move(board);
    outlets_ = std::move(outlets);
    // A second start while the thread runs just swaps the board and outlets, which the next pass
    // picks up. It must not assign over a thread that is still joinable, as that ends the process.
    if (running_) return;
    running_ = true;
    timer_stop_ = false;
    // Wakes the timer so that it works out its remaining wait from the changed clock. Taking the
    // mutex keeps the wake-up from falling between the loop's look at the clock and its wait.
    clock_listener_ = Clock::AddChangeListener([this] {
        std::lock_guard<std::mutex> wake(timer_mutex_);
        timer_wake_.notify_all();
    });
    // The first deadline counts from now, not from when the thread runs.
    const std::int64_t start = Clock::MonotonicMs();
    timer_thread_ = std::thread([this, start] { TimerLoop(start); });
}

void SelfConsumptionAnalogControl::StopLogging() {
    // Must not be called from within a pass: the timer thread would then wait for itself to end.
    std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
    LoggerLog::Debug(kTag, "StopLogging");
    std::thread thread;
    std::shared_ptr<BoardInterface> board;
    int listener = -1;
    {
        std::lock_guard<std::mutex> timer(timer_mutex_);
        // When nothing runs, the locals stay empty and only the counters at the end are reset, so
        // a repeated stop does no harm.
        if (running_) {
            timer_stop_ = true;
            running_ = false;
            timer_wake_.notify_all();
            // Moved out so that the join happens after timer_mutex_ is released; the loop needs
            // that mutex to see the stop flag and leave.
            thread = std::move(timer_thread_);
            board = board_;
            listener = clock_listener_;
            clock_listener_ = -1;
        }
    }
    // The running pass ends first; it may call into the classes above.
    if (thread.joinable()) thread.join();
    if (listener >= 0) Clock::RemoveChangeListener(listener);
    if (board) {
        // Removed before the analog input is stopped, so that no late event is delivered to this
        // object.
        board->RemoveAnalogCallback();
        if (const int result = board->StopAnalog()) {
            LoggerLog::Error(kTag, StringUtil::Format("StopLogging angif_stop err:%d", result));
        }
    }
    // Leaves the counters as Initialize does, so the next start waits a full cycle before its
    // first step and has no release wait left over. The thread has ended, so no pass can raise
    // them again.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    limit_over_upper_cnt_ = 0;
    limit_over_lower_cnt_ = 0;
    pcs_output_cnt_ = 0;
    upr_pcs_release_cnt_ = upr_pcs_release_cnt_max_;
}

bool SelfConsumptionAnalogControl::IsRunning() const {
    std::lock_guard<std::mutex> timer(timer_mutex_);
    return running_;
}

void SelfConsumptionAnalogControl::TimerLoop(std::int64_t start) {
    std::unique_lock<std::mutex> lock(timer_mutex_);
    // The number of ticks accounted for since the start, skipped ones included.
    std::int64_t done = 0;
    while (!timer_stop_) {
        const std::int64_t now = Clock::MonotonicMs();
        // Deadlines are multiples of the tick from the start, so the time a pass takes does not
        // add up to a drift.
        const std::int64_t deadline = start + (done + 1) * kTickMs;
        // Any wake-up goes back to the top, where the stop flag and the time are checked afresh.
        if (now < deadline) {
            // A change of the clock wakes the wait early.
            timer_wake_.wait_for(lock, std::chrono::milliseconds(deadline - now));
            continue;
        }
        // Late ticks are merged into one pass instead of being run one after another. With a tick
        // of 100 ms and 3 done, a pass ending at 650 ms gives due 6 and skipped 2, and the next
        // deadline is 700 ms.
        const std::int64_t due = (now - start) / kTickMs;
        const std::int64_t skipped = due - done - 1;
        done = due;
        // A pass takes timer_mutex_ itself, and the mutex is not recursive, so holding it here
        // would block the thread for good.
        lock.unlock();
        // An exception leaving the thread's function would end the process; a failed pass costs
        // just its own tick.
        try {
            ControlCycle(skipped);
        } catch (const std::exception& e) {
            LoggerLog::Error(kTag, std::string("ControlCycle failed. what:") + e.what());
        }
        lock.lock();
    }
}

// ---- One pass ----

void SelfConsumptionAnalogControl::ControlCycle(std::int64_t skipped) {
    RunPass(skipped);
    // Counts passes that returned early too, but not one that threw.
    CountPass();
}

void SelfConsumptionAnalogControl::RunPass(std::int64_t skipped) {
    SelfConsumptionControl* control = SelfConsumptionControl::GetInstance();
    std::shared_ptr<BoardInterface> board;
    std::shared_ptr<SelfConsumptionAnalogOutlets> outlets;
    {
        std::lock_guard<std::mutex> timer(timer_mutex_);
        // The pass works on its own shared pointers, so a start that replaces board or outlets
        // meanwhile cannot destroy them under it.
        board = board_;
        outlets = outlets_;
    }
    // Outside analog mode or control time nothing moves: the counters stand still, and a UPR event
    // stays pending in its flag until passes do their work again.
    if (!board || !control->IsAnalogMode() || !control->IsControlTime()) return;
    const auto wall_start = std::chrono::steady_clock::now();
    // Comes before the read, so time goes on counting while the board gives no value.
    CountTicks(skipped);
    std::int32_t value = 0;
    if (!ReadBoard(*board, &value)) return;
    // Has to run before ApplyLimits, which reads the UPR state: a UPR found now already blocks the
    // step of this same pass. It gets the raw reading, not the one drawn onto the scale.
    CheckUpr(value);
    const Limits limits = ApplyLimits(value);
    control->SetAnalogPowerValue(limits.power);
    // A reading beyond the limits suspends stepping from its first pass on, and not only once the
    // error is reported.
    if (limits.over > 0) {
        ReportLimit(limits, value, outlets.get());
    } else if (limits.may_step) {
        StepControl(*control, outlets.get());
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - wall_start).count();
    if (elapsed >= kTickMs) LoggerLog::Warning(kTag, StringUtil::Format("100ms over %f", static_cast<double>(elapsed)));
}

void SelfConsumptionAnalogControl::CountTicks(std::int64_t skipped) {
    std::string counts;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Skipped ticks count as elapsed time, so 2 skipped ones move the counters by 3. The floor
        // of 0 makes sure that a pass counts at least itself.
        const std::int64_t ticks = std::max<std::int64_t>(0, skipped) + 1;
        pcs_output_cnt_ = CountUp(pcs_output_cnt_, ticks, pcs_output_cnt_max_);
        // Stands still during a UPR and in the waiting state, so the release time begins when
        // ResetUprCounter has brought the state back to 0.
        if (upr_state_ == 0) upr_pcs_release_cnt_ = CountUp(upr_pcs_release_cnt_, ticks, upr_pcs_release_cnt_max_);
        counts = StringUtil::Format("CntList UprReleaseCnt:%d, PcsOutputCnt:%d", upr_pcs_release_cnt_, pcs_output_cnt_);
    }
    LoggerLog::Verbose(kTag, counts);
}

bool SelfConsumptionAnalogControl::ReadBoard(BoardInterface& board, std::int32_t* value) {
    // The board is read without mutex_, so a slow read does not hold up setters and getters.
    const int read = board.ReadAnalogValue(value);
    bool has_value = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (read == 0) {
            last_value_ = *value;
            has_value_ = true;
        } else {
            // A failed read keeps the last reading.
            *value = last_value_;
        }
        has_value = has_value_;
    }
    if (read != 0) LoggerLog::Warning(kTag, StringUtil::Format("angif_get_value err:%d", read));
    // False until a first read has succeeded. After that a failed read still lets the pass go on,
    // with the reading kept above.
    return has_value;
}

SelfConsumptionAnalogControl::Limits SelfConsumptionAnalogControl::ApplyLimits(std::int32_t value) {
    Limits limits;
    std::vector<std::string> debug_lines;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        std::string tag;
        if (value < analog_lower_limit_) {
            limit_over_upper_cnt_ = 0;
            // The count runs one past the maximum and stays there, so it equals the maximum in a
            // single pass of an unbroken run. With a maximum of 50 it goes 49, 50, 51, 51, and
            // ReportLimit reports at 50.
            if (limit_over_lower_cnt_ <= limit_over_cnt_max_) ++limit_over_lower_cnt_;
            limits.over = limit_over_lower_cnt_;
            tag = "[UNDER]";
        } else if (value < kScaleLowCounts) {
            debug_lines.push_back("angif value:" + std::to_string(value) + "-> adjustment value:" +
                                  std::to_string(kScaleLowCounts));
            // Between the limit and the end of the scale the reading is tolerated: it is drawn to
            // the end, both counters restart, and stepping stays possible.
            value = kScaleLowCounts;
            limit_over_upper_cnt_ = 0;
            limit_over_lower_cnt_ = 0;
            tag = "[LOWER LIMIT]";
        } else if (value > analog_upper_limit_) {
            // Changing sides restarts the other counter, so times below and above the range are
            // not added together. The value is not drawn to the scale here, so the power reported
            // may lie beyond its end.
            limit_over_lower_cnt_ = 0;
            if (limit_over_upper_cnt_ <= limit_over_cnt_max_) ++limit_over_upper_cnt_;
            limits.over = limit_over_upper_cnt_;
            tag = "[OVER]";
        } else if (value > kScaleHighCounts) {
            debug_lines.push_back("angif value:" + std::to_string(value) + "-> adjustment value:" +
                                  std::to_string(kScaleHighCounts));
            value = kScaleHighCounts;
            limit_over_upper_cnt_ = 0;
            limit_over_lower_cnt_ = 0;
            tag = "[UPPER LIMIT]";
        } else {
            limit_over_upper_cnt_ = 0;
            limit_over_lower_cnt_ = 0;
        }
        // Changes the log line only; the counters and the power keep what the branches above gave
        // them.
        if (upr_state_ == 1) tag = "[UPR]";
        // With 156.25 W per count and an intercept of 0, a reading 1600 counts above the low end
        // gives 250000 W.
        power_val_ = slope_ * static_cast<double>(value - kScaleLowCounts) + intercept_;
        limits.power = power_val_;
        debug_lines.push_back("angif value:" + std::to_string(value) + " power_val_:" + F(power_val_) + tag);
        limits.over_max = limit_over_cnt_max_;
        limits.upper_at_max = limit_over_upper_cnt_ == limit_over_cnt_max_;
        limits.upper = limit_over_upper_cnt_;
        limits.lower = limit_over_lower_cnt_;
        // State 2 is not tested by name: CheckUpr sets the release counter to 0 and CountTicks
        // does not raise it in that state, which blocks the step whenever the maximum is above 0.
        // The last condition spaces the steps by one setting cycle.
        limits.may_step = limits.over == 0 && upr_state_ != 1 && upr_pcs_release_cnt_ >= upr_pcs_release_cnt_max_ &&
                          pcs_output_cnt_ >= pcs_output_cnt_max_;
    }
    for (const std::string& line : debug_lines) LoggerLog::Debug(kTag, line);
    return limits;
}

void SelfConsumptionAnalogControl::ReportLimit(const Limits& limits, std::int32_t value,
                                               SelfConsumptionAnalogOutlets* outlets) {
    // Equality holds once in an unbroken run, so the error goes out once and not on each pass.
    // Below the maximum only a debug line is written, and past it nothing happens until the
    // reading returns and leaves the range again.
    if (limits.over == limits.over_max) {
        if (outlets) outlets->DetectLimitError(limits.upper_at_max ? "1" : "2");
        LoggerLog::Debug(kTag, StringUtil::Format("ana limit over srv snd  up:%d, low:%d, max:%d", limits.upper,
                                                  limits.lower, limits.over_max));
    } else if (limits.over < limits.over_max) {
        LoggerLog::Debug(kTag, StringUtil::Format("ana value out of range  val:%d, up:%d, low%d, max:%d", value,
                                                  limits.upper, limits.lower, limits.over_max));
    }
}

void SelfConsumptionAnalogControl::StepControl(SelfConsumptionControl& control, SelfConsumptionAnalogOutlets* outlets) {
    // Read before the calculation: a rate forced to zero while it goes on makes this number out of
    // date, and the new rate is then refused instead of overwriting the zero.
    const std::uint64_t generation = control.GetRateGeneration();
    float control_value = 0.0f;
    double power_now = 0.0;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        CalcControlValueLocked();
        control_value = control_val_;
        power_now = power_val_;
    }
    const float rate = control.GetOutputRate();
    // Returns without restarting the cycle counter, so the next pass may calculate again at once
    // and react as soon as the power moves.
    if (control_value == rate) {
        LoggerLog::Debug(kTag, "same control_val:" + F(control_value) + ", old:" + F(rate));
        return;
    }
    LoggerLog::Debug(kTag, StringUtil::Format("P:%f, E:%s", power_now, F(control_value).c_str()));
    LoggerLog::Debug(kTag, "UpdateControlValue");
    if (!control.SetAnalogOutputRate(control_value, generation)) {
        // A zero came between (a UPR, a backward flow): the next step
        // starts from it.
        ResetControlState();
        return;
    }
    bool broadcast = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // The old value moves on only after the rate was accepted, because the next step adds its
        // change to it.
        if (control_val_old_ != control_val_) control_val_old_ = control_val_;
        // Starts the wait for the next step; without it each pass would change the rate.
        pcs_output_cnt_ = 0;
        broadcast = broadcast_;
    }
    // Called with no lock held, and only when the rate is not sent by broadcast.
    if (!broadcast && outlets) outlets->RequestExecute();
}

void SelfConsumptionAnalogControl::CountPass() {
    std::lock_guard<std::mutex> timer(timer_mutex_);
    // Raised by CountPass alone; neither start nor stop sets it back.
    ++passes_;
    pass_done_.notify_all();
}

bool SelfConsumptionAnalogControl::WaitForPasses(std::int64_t count, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> timer(timer_mutex_);
    // The count is a total and not a number of further passes: to wait for two more, add 2 to the
    // passes of GetStatus. False means that the time ran out first.
    return pass_done_.wait_for(timer, limit, [&] { return passes_ >= count; });
}

void SelfConsumptionAnalogControl::CheckUpr(std::int32_t value) {
    // The state is 0 in normal control, 1 during a UPR and 2 while waiting for ResetUprCounter.
    // Decisions are made under the lock and noted in these flags; the calls to other classes
    // follow once it is released.
    bool notify_on = false;
    bool notify_off = false;
    bool zero = false;
    std::string line;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // An event in the waiting state trips again: it is never cleared
        // unseen.
        if (upr_occurred_.exchange(false) && upr_state_ != 1) {
            upr_state_ = 1;
            upr_recover_cnt_ = 0;
            LoggerAnalogLog::Debug(kTag, StringUtil::Format("UPR ON upr occur recover analog_val:%d", value));
            notify_on = true;
        }
        // Not an else: the pass that trips goes straight on to force the rate to zero and may
        // count as the first one towards recovery.
        if (upr_state_ == 1) {
            zero = true;
            // Recovery needs kUprRecoverTicks passes in a row at or above the trip level, and one
            // lower reading starts the count again. Passes are counted here, so skipped ticks do
            // not shorten it.
            if (value >= upr_value_) {
                ++upr_recover_cnt_;
                if (upr_recover_cnt_ >= kUprRecoverTicks) {
                    upr_recover_cnt_ = 0;
                    // With behavior 1 control resumes directly and the release counter is left
                    // alone. Otherwise the state waits for ResetUprCounter, and the release time
                    // has to pass after that.
                    if (upr_control_behavior_ == 1) {
                        upr_state_ = 0;
                        line = StringUtil::Format("UPR OFF 0%% setting upr occur recover analog_val:%d", value);
                    } else {
                        upr_state_ = 2;
                        upr_pcs_release_cnt_ = 0;
                        line = StringUtil::Format("UPR OFF stop setting upr occur recover analog_val:%d", value);
                    }
                    notify_off = true;
                }
            } else {
                upr_recover_cnt_ = 0;
                if (upr_control_behavior_ != 1) upr_pcs_release_cnt_ = 0;
            }
        } else if (upr_state_ == 0) {
            upr_recover_cnt_ = 0;
        }
    }
    if (notify_on) NotifyUprContact(true);
    // Repeated on each pass of the UPR, the recovering one included, so a rate set by someone else
    // meanwhile does not last. It comes before the notice that the UPR has ended.
    if (zero) SelfConsumptionControl::GetInstance()->SetOutputZeroRate();
    if (notify_off) {
        LoggerAnalogLog::Debug(kTag, line);
        NotifyUprContact(false);
    }
}

void SelfConsumptionAnalogControl::NotifyUprContact(bool on) {
    std::shared_ptr<SelfConsumptionAnalogOutlets> outlets;
    {
        std::lock_guard<std::mutex> timer(timer_mutex_);
        outlets = outlets_;
    }
    // Without outlets the status row below is still written, so the contact's state is recorded
    // either way.
    if (outlets) outlets->NotifyUprContact(on);
    ContactInputStatusDatabase::GetInstance()->UpdateInfo(kUprStatusRow, std::shared_ptr<TimeStamp>(TimeStamp::Now()),
                                                          on);
}

// ---- The control law ----

double SelfConsumptionAnalogControl::GetCtlValMaxLocked() {
    const std::int64_t now = Clock::MonotonicMs();
    double sum_value = 0.0;
    double sum_capacity = 0.0;
    bool counted = false;
    std::string detail;
    std::vector<std::string> stale;
    for (const auto& entry : measurement_values_) {
        const auto info = pcs_info_map_.find(entry.first);
        // Readings of a PCS that is not in the map have no capacity or age limit to be judged by.
        if (info == pcs_info_map_.end() || !entry.second) continue;
        // Unsigned, so a reading that seemed to come from the future would wrap to a huge age and
        // count as stale.
        const std::uint64_t age = static_cast<std::uint64_t>(now - entry.second->time_ms_);
        if (age <= info->second->interval_ms_) {
            sum_value += entry.second->value_kw_;
            sum_capacity += info->second->capacity_;
            counted = true;
            detail += "[" + entry.first + "] capa:" + F(info->second->capacity_) + " val:" +
                      F(entry.second->value_kw_) + " ";
        } else {
            // Collected and erased after the loop, as erasing the current entry would break the
            // range-based iteration.
            stale.push_back(entry.first);
            detail += "[" + entry.first + "] capa:- val:- ";
        }
    }
    for (const std::string& id : stale) measurement_values_.erase(id);
    std::string summary;
    // Only PCS with a fresh reading count on either side, so a silent one does not pull the ratio
    // down. Readings of 3.0 and 4.5 kW on capacities of 5 and 10 give 50 percent.
    const double ratio = counted && sum_capacity != 0.0 ? sum_value / sum_capacity * 100.0 : 0.0;
    if (counted && sum_capacity != 0.0 && std::isfinite(ratio)) {
        // The rate may run ahead of the measured output by up_ratio_ at most: 50 percent measured
        // and a ratio of 10 give a ceiling of 60.
        control_val_max_ = std::min(ratio + static_cast<double>(up_ratio_), 100.0);
        summary = "measure data control_val_max_old_:" + F(control_val_max_old_) + "total_pcs_value:" + F(sum_value) +
                  " total_pcs_capacity:" + F(sum_capacity);
        control_val_max_old_ = control_val_max_;
    } else {
        // With no fresh reading the last ceiling stays in force, so lost readings neither open nor
        // close the range.
        control_val_max_ = control_val_max_old_;
        summary = "no measure data control_val_max_old_:" + F(control_val_max_old_);
    }
    LoggerLog::Verbose(kTag, "get control_val_max_:" + F(control_val_max_) + " " + summary + detail);
    return control_val_max_;
}

void SelfConsumptionAnalogControl::CalcControlValueLocked() {
    const double percent = particular_threshold_enabled_ && use_particular_threshold_ ? particular_threshold_
                                                                                         : threshold_;
    // Positive when the power is above the target. A capacity of 50 kW at 10 percent makes the
    // target 5 kW, so 8000 W gives an error of 3 and raises the rate.
    const double error = power_val_ / 1000.0 - pcs_capacity_total_ * percent / 100.0;
    // The change since the last calculation, not since the last tick. Going from 7000 to 8000 W
    // gives 1; with kp 0.5 and kd 0.1 the delta is 1.5 + 0.1 = 1.6 kW.
    const double differ = (power_val_ - power_val_prev_) / 1000.0;
    double delta = kp_ * error + kd_ * differ;
    const double uncorrected = delta;
    const double response = delta < 0.0 ? response_down_ : response_up_;
    // The most one step may move, in kW: 50 kW at 0.005 per second over a cycle of 5 s is 1.25,
    // which cuts the 1.6 above.
    const double delta_max = pcs_capacity_total_ * response * pcs_setting_cycle_;
    // Tested on the delta before it is cut, so a small response limit cannot push a real
    // correction into the dead zone.
    if (std::fabs(delta) < dead_zone_) delta = 0.0;
    if (delta > delta_max) {
        delta = delta_max;
    } else if (delta < -delta_max) {
        delta = -delta_max;
    }
    const double ceiling = GetCtlValMaxLocked();
    // The step starts from the last accepted rate: 40 percent plus 1.25 / 50 * 100 = 2.5 gives
    // 42.5.
    const double candidate = static_cast<double>(control_val_old_) + delta / pcs_capacity_total_ * 100.0;
    // The floor is applied last, so a ceiling below zero still leaves a rate of 0.
    float value = static_cast<float>(std::max(std::min(candidate, ceiling), 0.0));
    // Every input leaves a finite rate inside 0..100.
    if (!std::isfinite(value)) value = 0.0f;
    control_val_ = RoundToTenth(std::min(value, 100.0f));
    LoggerAnalogLog::Debug(
        kTag, StringUtil::Format("Delta_MAX:%f, Pro:%f, P(n):%f , Differ:%f, P(n-1):%f, Delta:%f, Delta no correct:%f, "
                                 "E:%s, E(n-1):%s, response:%f",
                                 delta_max, error, power_val_, differ, power_val_prev_, delta, uncorrected,
                                 F(control_val_).c_str(), F(control_val_old_).c_str(), response) +
                  ", GetCtlValMax:" + F(ceiling));
    // Moves on with each calculation, even one that leaves the rate unchanged, so the same rise in
    // power is not counted twice.
    power_val_prev_ = power_val_;
}

void SelfConsumptionAnalogControl::ResetControlStateLocked() {
    control_val_ = 0.0f;
    control_val_old_ = 0.0f;
    // Both powers go to the same value, so no old difference is carried over; the first one after
    // a reset is measured from the low end of the scale. The PCS ceiling is not touched.
    power_val_ = intercept_;
    power_val_prev_ = intercept_;
}

void SelfConsumptionAnalogControl::ResetControlState() {
    // mutex_ is recursive, so this may also be called by code that already holds it on the same
    // thread.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ResetControlStateLocked();
}

void SelfConsumptionAnalogControl::ResetUprCounter() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    LoggerLog::Debug(kTag, "ResetUprCounter upr:" + std::to_string(upr_state_));
    // Has an effect only in the waiting state. During a UPR the call must not end it before the
    // reading has recovered.
    if (upr_state_ != 2) return;
    // Both counters start at 0, so the next step needs a full release time and a full setting
    // cycle. State 0, set last, lets CountTicks raise the release counter again.
    pcs_output_cnt_ = 0;
    if (upr_control_behavior_ != 1) upr_pcs_release_cnt_ = 0;
    ResetControlStateLocked();
    upr_state_ = 0;
}

// ---- Intake and queries ----

void SelfConsumptionAnalogControl::SetMeasurementValue(const std::string& device_id, const std::string& measurement_id,
                                                       std::int32_t scale, double value, const std::string& unit) {
    if (measurement_id != kPcsOutputId) return;
    double kw = UnitUtility::DivideByPowerOfTen(scale, value);
    // Any unit other than these two is taken as kW already: 4500 with "W" is stored as 4.5.
    if (unit == "w" || unit == "W") kw /= 1000.0;
    // One value that is not finite would spoil the sum over all PCS in GetCtlValMaxLocked.
    if (!std::isfinite(kw)) return;
    const std::int64_t now = Clock::MonotonicMs();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Unknown ids are dropped, which also keeps the map of readings no larger than the list of
    // participating PCS.
    if (pcs_info_map_.find(device_id) == pcs_info_map_.end()) return;
    auto reading = std::make_shared<SelfConsumptionAnalogMeasurementValue>();
    reading->value_kw_ = kw;
    reading->time_ms_ = now;
    // The newest reading replaces the one before it; there is no averaging.
    measurement_values_[device_id] = reading;
}

void SelfConsumptionAnalogControl::AngifFuncCallback(int value) {
    LoggerLog::Info(kTag, "AngifFuncCallback" + StringUtil::Format("UPR Occur Current Value:%d %%", value));
    // Just sets the flag and takes no lock of this class, so the board's call returns quickly. The
    // next working pass acts on it in CheckUpr, and several events before then count as one.
    upr_occurred_ = true;
}

std::int32_t SelfConsumptionAnalogControl::GetUprValue() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // In board counts on the raw scale, not in watts or percent;
    return upr_value_;
}

std::int32_t SelfConsumptionAnalogControl::GetBroadcastIntervalMs() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return broadcast_interval_;
}

bool SelfConsumptionAnalogControl::IsBroadcast() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return broadcast_;
}

std::int32_t SelfConsumptionAnalogControl::GetUprControlBehavior() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return upr_control_behavior_;
}

void SelfConsumptionAnalogControl::EnableParticularThreshold() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Takes effect from the next calculation, and only if the settings allow the particular
    // threshold.
    particular_threshold_enabled_ = true;
}

double SelfConsumptionAnalogControl::GetSlope() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return slope_;
}

double SelfConsumptionAnalogControl::GetIntercept() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return intercept_;
}

std::int64_t SelfConsumptionAnalogControl::GetPowerValueMax() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // In watts with the transformer ratio already applied, so it can differ from the number in the
    // settings.
    return power_value_max_;
}

std::int64_t SelfConsumptionAnalogControl::GetPowerValueMin() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return power_value_min_;
}

SelfConsumptionAnalogControl::Status SelfConsumptionAnalogControl::GetStatus() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Status status;
    status.upr_state = upr_state_;
    status.upr_recover_cnt = upr_recover_cnt_;
    status.upr_pcs_release_cnt = upr_pcs_release_cnt_;
    status.pcs_output_cnt = pcs_output_cnt_;
    status.limit_over_upper_cnt = limit_over_upper_cnt_;
    status.limit_over_lower_cnt = limit_over_lower_cnt_;
    status.power_val = power_val_;
    status.control_val = control_val_;
    status.control_val_old = control_val_old_;
    status.control_val_max = control_val_max_;
    {
        // Taken while mutex_ is held, which fixes the order of the two: code holding timer_mutex_
        // must not ask for mutex_, or the two threads could block each other.
        std::lock_guard<std::mutex> timer(timer_mutex_);
        status.passes = passes_;
    }
    return status;
}

}  // namespace orvf
