/*
 * Turns the output-control daemon's target powers into one output rate, in percent, shared by the
 * PCSs that ask. SetCurrentTarget, SetNextTarget and SetMeterValue store the inputs;
 * GetCurrentControlRate picks the rate from clock, target status, target power and, with the sales
 * type set, the meter, and keeps it as the base of the next step. UpdateOutputControlSetting
 * publishes the capacities and the switch that SetMeterValue and UpdateOutputRate obey. Requests
 * to the daemon go through SendCommand, which blocks until the reply or the drop. mutex_ guards
 * the control state, history_mutex_ the history's check and insert, channel_mutex_ the channel
 * pointer.
 */
#include "control/OutputControlManager.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <future>
#include <utility>
#include <vector>

#include "control/OutputControlAccessRequest.h"
#include "control/OutputControlSendCommandRequest.h"
#include "database/OCHistoryDatabase.h"
#include "foundation/ByteDataHolder.h"
#include "foundation/Clock.h"
#include "foundation/Channel.h"
#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"
#include "foundation/OutputScheduleLog.h"
#include "foundation/StringUtil.h"
#include "foundation/TimeStamp.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/XmlDataChannel.h"
#include "settings/XmlDataChannelAddress.h"
#include "settings/XmlDataChannelList.h"
#include "settings/XmlDataDeviceList.h"
#include "settings/XmlDataEntryList.h"
#include "settings/XmlDataGeneral.h"
#include "settings/XmlDataPcsAttributeList.h"
#include "upload/OCHistorySendManager.h"

namespace orvf {

namespace {

const std::string kTag = "OCMgr";
// Stored when a target has no time or an unusable power; time_given is false in both cases, so
// this value is not mistaken for a start time the daemon gave.
const char* const kDefaultTargetTime = "20200101000000";

const char* Bool(bool value) { return value ? "true" : "false"; }

// The bound is on the magnitude, since negative powers are valid input: a meter reading below zero
// means power sold.
bool UsablePower(double power) { return std::isfinite(power) && std::fabs(power) <= OutputControlManager::kAbsurdPower; }

// A capacity text of the settings: a finite, non-negative number; anything
// else reads as 0 with a warning (an unset text is 0 without one).

template <class Record>
std::shared_ptr<Record> Typed(const std::shared_ptr<ByteDataHolder>& reply,
                              Record (*decode)(const std::uint8_t*, std::size_t)) {
    // No reply becomes a null record, so callers of the typed requests test the pointer before
    // they look at any decoded field.
    if (!reply || reply->data == nullptr) return nullptr;
    return std::make_shared<Record>(decode(reply->data, static_cast<std::size_t>(reply->length)));
}

// The purchase meter's polling cycle: the reception interval of the channel
// that carries it, but at least 10 s, since a channel with many devices
// takes longer than its interval for a pass.
std::int64_t MeterCycleMs(const SystemSettingXmlManager& system, std::int32_t meter_id) {
    constexpr std::int64_t kShortest = 10000;
    const std::shared_ptr<const XmlDataChannelList> channels = system.GetChannelList();
    // Without a channel list the shortest cycle stands in, so the silence test still has a length
    // to work with.
    if (!channels) return kShortest;
    for (const auto& channel : channels->GetChannels()) {
        if (!channel) continue;
        for (const auto& address : channel->GetAddressList()) {
            if (!address) continue;
            std::int32_t error = 0;
            // An id that is not a decimal number sets error and is skipped. Otherwise its parse
            // result could be taken for the wanted meter.
            const std::int32_t id = StringUtil::ToIntWithBase(StringUtil::Trim(address->GetDeviceId()), &error, 10);
            if (error != 0 || id != meter_id) continue;
            // The first address that matches decides. An interval of 5 s gives 5000 and is raised
            // to 10000; one of 30 s gives 30000. The factor is applied in 64 bits, so a large
            // interval does not overflow.
            return std::max<std::int64_t>(kShortest, static_cast<std::int64_t>(channel->GetReceptionInterval()) * 1000);
        }
    }
    return kShortest;
}

}  // namespace

// The channel is created first but started last, after the rate steps and the frozen rule are in
// place, so its worker does not run beside a half-prepared manager. The time-outs start at the
// request's default and are handed to each request by SendCommand.
OutputControlManager::OutputControlManager()
    : channel_(std::make_unique<Channel>(1)),
      send_timeout_(OutputControlAccessRequest::kDefaultTimeout),
      receive_timeout_(OutputControlAccessRequest::kDefaultTimeout) {
    LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
    LoggerLog::Verbose(kTag, StringUtil::Format("OutputControlScheduleRetensionCycle[%d]",
                                    settings->GetOutputControlScheduleRetensionCycle()));
    LoggerLog::Verbose(kTag, StringUtil::Format("OutputControlHistoryRetensionCycle[%d]",
                                    settings->GetOutputControlHistoryRetensionCycle()));
    LoggerLog::Verbose(kTag, StringUtil::Format("OutputControlScheduleCloudSend[%d]",
                                    settings->IsOutputControlScheduleCloudSend() ? 1 : 0));
    LoggerLog::Verbose(kTag, StringUtil::Format("OutputControlTestMode[%d]", settings->IsOutputControlTestMode() ? 1 : 0));
    LoggerLog::Verbose(kTag, "LoggerSocketPath[" + LogSafeText::Escape(settings->GetLoggerSocketPath()) + "]");
    LoggerLog::Verbose(kTag,
                       "OutputControlSocketPath[" + LogSafeText::Escape(settings->GetOutputControlSocketPath()) + "]");
    LoggerLog::Verbose(kTag, "OutputScheduleLogMaxFileSize[" + settings->GetOutputScheduleLogMaxFileSize() + "]");
    LoggerLog::Verbose(kTag, StringUtil::Format("OutputScheduleLogMaxRollIndex[%d]", settings->GetOutputScheduleLogMaxRollIndex()));
    LoggerLog::Verbose(kTag, StringUtil::Format("OutputScheduleEnableLogBufferedIO[%d]",
                                    settings->IsOutputScheduleEnableLogBufferedIO() ? 1 : 0));
    LoggerLog::Verbose(kTag, StringUtil::Format("OutputScheduleLogMaxBufferedSize[%d]",
                                    settings->GetOutputScheduleLogMaxBufferedSize()));
    LoggerLog::Verbose(kTag, StringUtil::Format("OutputControlCommunicationErrorCount[%d]",
                                    settings->GetOutputControlCommunicationErrorCount()));
    LoadRateSteps();
    meter_watch_.SetFrozenRule(PurchaseMeterWatch::ReadFrozenRule());
    channel_->Start();
}

OutputControlManager::~OutputControlManager() {
    // The channel's destructor stops its worker; requests still queued are
    // released and tell their waiters.
    StopExchanges();
}

OutputControlManager* OutputControlManager::GetInstance() { return Singleton<OutputControlManager>::Get(); }

void OutputControlManager::ResetInstanceForTest() { Singleton<OutputControlManager>::Reset(); }

// Both settings are read and logged before the lock is taken, then stored together, so a rate
// calculation never pairs a new raise step with an old lowering step.
void OutputControlManager::LoadRateSteps() {
    LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
    const std::int32_t raise = settings->GetOutputControlRaiseRate();
    const std::int32_t lowering = settings->GetOutputControlLoweringRate();
    LoggerLog::Verbose(kTag, StringUtil::Format("OutputControlRaiseRate[%d]", raise));
    LoggerLog::Verbose(kTag, StringUtil::Format("OutputControlLoweringRate[%d]", lowering));
    std::lock_guard<std::mutex> lock(mutex_);
    raise_rate_ = raise;
    lowering_rate_ = lowering;
}

// ---- Status tests ----

std::int32_t OutputControlManager::NextStatusLocked() const {
    // The effective status of the next target, which the tests below use instead of next_.status.
    // Borrowing the current status keeps a missing next target from turning a good current one
    // into an error: current in force and next without reply counts as both in force.
    switch (next_.status) {
        case kStatusInForce:
            // A next target in force whose start time is missing or unreadable cannot be
            // scheduled, so it is treated like one that was not given.
            return next_.time_given ? next_.status : current_.status;
        case kStatusScheduleStop1:
        case kStatusScheduleStop2:
        case kStatusClock:
        case kStatusNoLimit:
            return next_.status;
        default:
            // A next target the daemon failed to give leaves the current one
            // in force.
            return current_.status;
    }
}

// One bad target is enough: a stop status that only the next target carries already selects the
// schedule error rate, before that target's start time.
bool OutputControlManager::IsPvocdScheduleErrorLocked() const {
    const std::int32_t next = NextStatusLocked();
    return current_.status == kStatusScheduleStop1 || current_.status == kStatusScheduleStop2 ||
           next == kStatusScheduleStop1 || next == kStatusScheduleStop2;
}

// True when the two targets together make a usable answer, and a schedule stop counts as one. A
// current target without reply beside a next one in force gives false, because in force is
// accepted only as a pair; GetCurrentControlRate then falls back to pvocd_error_rate_.
bool OutputControlManager::IsPvocdCommunicationLocked() const {
    const std::int32_t current = current_.status;
    const std::int32_t next = NextStatusLocked();
    return (current == kStatusInForce && next == kStatusInForce) || current == kStatusNoLimit ||
           next == kStatusNoLimit || current == kStatusClock || next == kStatusClock || IsPvocdScheduleErrorLocked();
}

// True when a target power has to be turned into a rate. No limit on one side and in force on the
// other gives false, which leads to no_control_rate_, but a clock status on either side gives true
// even beside no limit.
bool OutputControlManager::IsNeedOutputLocked() const {
    const std::int32_t current = current_.status;
    const std::int32_t next = NextStatusLocked();
    return (current == kStatusInForce && next == kStatusInForce) || current == kStatusClock || next == kStatusClock;
}

// The public tests take mutex_ and call their Locked twin. The mutex is not recursive, so code
// that already holds it must call the Locked form or it would deadlock.
bool OutputControlManager::IsPvocdScheduleError() {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool result = IsPvocdScheduleErrorLocked();
    LoggerLog::Verbose(kTag, StringUtil::Format("%s %s", "IsPvocdScheduleError", Bool(result)));
    return result;
}

bool OutputControlManager::IsPvocdCommunication() {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool result = IsPvocdCommunicationLocked();
    LoggerLog::Verbose(kTag, StringUtil::Format("%s %s", "IsPvocdCommunication", Bool(result)));
    return result;
}

bool OutputControlManager::IsNeedOutput() {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool result = IsNeedOutputLocked();
    LoggerLog::Verbose(kTag, StringUtil::Format("%s %s", "IsNeedOutput", Bool(result)));
    return result;
}

bool OutputControlManager::IsValidTime() {
    // 2020-01-01 00:00:00 UTC, the default start time of a target.
    static const TimeStamp bound(static_cast<std::int64_t>(1577836800));
    const auto now = TimeStamp::Now();
    // An earlier time is taken for a clock that is not set. Target start times cannot be compared
    // with such a clock, which is why GetCurrentControlRate checks this before anything else.
    if (*now < bound) {
        LoggerLog::Error(kTag, "2020 > now time:" + now->ToDateTimeString());
        return false;
    }
    return true;
}

// Asks the settings directly rather than plant_id_, so the answer may differ from the published
// state until UpdateOutputControlSetting has run again.
bool OutputControlManager::HasPlantId() {
    return !SystemSettingXmlManager::GetInstance()->GetOutputControlPlantId().empty();
}

bool OutputControlManager::IsIGOControlCondition() {
    // The plant id is looked up only when the clock is wrong. Each call with a wrong clock also
    // writes the error line of IsValidTime.
    if (!IsValidTime() && HasPlantId()) {
        LoggerLog::Verbose(kTag, StringUtil::Format("%s true ", "IsIGOControlCondition"));
        return true;
    }
    return false;
}

// False only during a run of failures that has not reached the limit. With a limit of 3, counts 1
// and 2 give false, while 0 and 3 give true: at the limit the failure is taken as lasting. With a
// limit of 1 or less the result is always true.
bool OutputControlManager::IsOutputControllable() {
    const std::int32_t limit = LoggerSettingXmlManager::GetInstance()->GetOutputControlCommunicationErrorCount();
    std::lock_guard<std::mutex> lock(mutex_);
    if (pvocd_error_count_ > 0 && pvocd_error_count_ < limit) {
        LoggerLog::Verbose(kTag, StringUtil::Format("%s false ", "IsOutputControllable"));
        return false;
    }
    return true;
}

bool OutputControlManager::IsOutputControlEnabled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return enabled_;
}

double OutputControlManager::GetEquipmentCapacity() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return equipment_capacity_;
}

std::int32_t OutputControlManager::GetCurrentRate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return current_rate_;
}

// The return value tells whether the setting held any text, which the number cannot: an unset
// capacity and a configured 0 both read as 0. A null pointer is allowed when only that answer is
// wanted.
bool OutputControlManager::GetFacilityCertifiedCapacity(double* capacity) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (capacity != nullptr) *capacity = facility_certified_capacity_;
    return facility_certified_capacity_given_;
}

// ---- Rates and powers ----

std::int32_t OutputControlManager::CalcOutputControlRateLocked(double power) const {
    std::int32_t rate = 0;
    // Both factors must be non-zero: the rated total is a divisor, and without equipment the rate
    // stays 0. With capacity 8, rated total 10 and power 5 the result is 8 * 5 * 100 / 100 = 40.
    // The result may lie outside 0 to 100, as a negative power gives a negative rate, so callers
    // that need a percentage limit it themselves.
    if (equipment_capacity_ != 0.0 && rated_output_total_ != 0.0) {
        const double raw = equipment_capacity_ * power * 100.0 / (rated_output_total_ * rated_output_total_);
        if (std::isfinite(raw)) {
            // Far beyond any rate, but inside an int whatever the input.
            rate = static_cast<std::int32_t>(std::round(std::fmax(-1.0e6, std::fmin(1.0e6, raw))));
        } else {
            LoggerLog::Warning(kTag, StringUtil::Format("%s not a rate, read as 0. pow:%f", "CalcOutputControlRate", power));
        }
    }
    LoggerLog::Verbose(kTag, StringUtil::Format("%s rate:%d, pow:%f, cap:%f, rate_out:%f", "CalcOutputControlRate", rate, power,
                                    equipment_capacity_, rated_output_total_));
    return rate;
}

double OutputControlManager::CalcOutputControlPowerLocked(std::int32_t rate) const {
    // A rate of 40 with a capacity of 50 gives a power of 20. SetTarget uses this to give a target
    // without a usable power the one that matches the error rate.
    const double power = equipment_capacity_ == 0.0 ? 0.0 : static_cast<double>(rate) * equipment_capacity_ / 100.0;
    LoggerLog::Verbose(kTag, StringUtil::Format("%s pow:%f, rate:%d, cap:%f", "CalcOutputControlPower", power, rate,
                                    equipment_capacity_));
    return power;
}

std::int32_t OutputControlManager::CalcOutputControlFitRateLocked(std::int32_t current, double target_power,
                                                                  double meter_power) const {
    // Not limited to 0 to 100 here. A target above 100 just lets the rate climb until the limit at
    // the end stops it.
    const std::int32_t target = CalcOutputControlRateLocked(target_power);
    // Serves the log line only; the steps below measure the meter power with share.
    const std::int32_t meter = CalcOutputControlRateLocked(meter_power);
    // Percent of the rated output, the share a rate step moves the PCSs by.
    const auto share = [this](double power) {
        // A rated total of 0 gives a share of 0 instead of a division by zero, so a purchase then
        // raises nothing and an export adds nothing to the lowering step.
        return rated_output_total_ > 0.0 ? power * 100.0 / rated_output_total_ : 0.0;
    };
    double rate;
    // Below the target the meter is not consulted. From the target upwards its sign decides. With
    // a rated total of 50, a raise step of 5 and 1.2 bought, the share is 2.4, rounded down to 2,
    // so a rate of 60 becomes 62. A purchase below one percent of the rated total leaves the rate
    // as it is.
    if (current < target) {
        // With a raise step of 10, a rate of 40 becomes 50 for a target of 80, but 45 for a target
        // of 45.
        rate = std::min<double>(current + raise_rate_, target);
    } else if (meter_power > 0.0) {
        // Power is still bought: the rate may rise above the target, but by
        // no more than the power bought, so a rise never turns purchase into
        // export.
        rate = current + std::min<double>(raise_rate_, std::floor(share(meter_power)));
    } else {
        // Nothing bought: down towards the target, at once by the export
        // above the target when that is more than a step.
        const double excess = std::ceil(share(-meter_power - std::max(0.0, target_power)));
        // With a rated total of 50, a target of 2 and a reading of -10, the excess is 8, a share
        // of 16; at a lowering step of 5 a rate of 60 drops to 44. With a reading of -1 the excess
        // is negative and the ordinary step gives 55. The outer maximum stops the fall at the
        // target's rate.
        rate = std::max<double>(current - std::max<double>(lowering_rate_, excess), target);
    }
    rate = std::min(100.0, std::max(0.0, rate));
    // The cast loses nothing: steps and target are integers and the shares were rounded, so the
    // value is already whole, and the limits above keep it in range.
    const std::int32_t result = static_cast<std::int32_t>(rate);
    LoggerLog::Verbose(kTag, StringUtil::Format("%s fit_rate:%d, pow:%f, p_rate:%d, val:%f, v_rate:%d, c_rate:%d",
                                    "CalcOutputControlFitRate", result, target_power, target, meter_power, meter,
                                    current));
    return result;
}

std::int32_t OutputControlManager::TargetRateLocked(double target_power) const {
    // Limited here because callers adopt this rate directly, without the limits that end the fit
    // rate calculation.
    return std::min(100, std::max(0, CalcOutputControlRateLocked(target_power)));
}

std::int32_t OutputControlManager::StaleStepLocked(double target_power) const {
    // A step for when the meter tells nothing: it may only lower the rate, and a rate at or below
    // the target stays. With a lowering step of 5 and a target rate of 30, 70 becomes 65 and 32
    // becomes 30. The step is at least 1, so a setting of 0 cannot hold the rate above the target
    // for good.
    const std::int32_t target = TargetRateLocked(target_power);
    if (current_rate_ <= target) return current_rate_;
    return std::max(current_rate_ - std::max(lowering_rate_, 1), target);
}

bool OutputControlManager::IsMeterSilentLocked(std::int64_t now_ms) const {
    // The longer of the configured cycle and the last measured gap counts. With 10000 configured
    // and 14000 measured, silence begins after kSilentCycles times 14000 ms. Before the clock has
    // started there is no time to measure from, so the meter is not called silent.
    const std::int64_t cycle = std::max(meter_cycle_ms_, meter_gap_ms_);
    return meter_clock_started_ && now_ms - last_meter_ms_ > PurchaseMeterWatch::kSilentCycles * cycle;
}

// Chooses the rate from the target and the purchase meter. A new reading is judged once; between
// readings the rate is held; a silent or frozen meter makes it step down. Log lines are collected
// in lines instead of being written here, because the caller holds mutex_ and writes them after
// releasing it.
std::int32_t OutputControlManager::DecideSurplusRateLocked(double target_power, std::int64_t now_ms,
                                                           std::vector<MeterLine>* lines) {
    // Starting the clock at the first call lets a meter that never reports become silent too.
    // Otherwise its rate would be held without end.
    if (!meter_clock_started_) {
        meter_clock_started_ = true;
        last_meter_ms_ = now_ms;
    }
    const std::int64_t cycle = std::max(meter_cycle_ms_, meter_gap_ms_);
    // Clearing the flag makes the first PCS that asks after a reading move the rate, while later
    // ones get the same rate until the next reading. Without it, ten PCSs would turn one reading
    // into ten steps.
    if (meter_power_fresh_) {
        meter_power_fresh_ = false;
        // The watch gets the value as the meter sent it, before scaling, together with the rate in
        // force, since equal readings are suspicious only while the rate moved.
        switch (meter_watch_.Observe({meter_raw_}, current_rate_)) {
            case PurchaseMeterWatch::Change::kFroze:
                lines->push_back({true, StringUtil::Format(
                    "meter power frozen: [%d] readings of [%f] while the rate moved, rate steps down",
                    meter_watch_.GetIdenticalSets(), meter_power_)});
                break;
            case PurchaseMeterWatch::Change::kThawed:
                lines->push_back({false, StringUtil::Format("meter power moves again: [%f]", meter_power_)});
                break;
            case PurchaseMeterWatch::Change::kNone:
                break;
        }
        if (meter_watch_.IsFrozen()) {
            // A frozen reading is one cycle of a meter that reads nothing.
            last_stale_step_ms_ = now_ms;
            // The chain of excess readings is broken here, so the first reading after a thaw is
            // judged afresh.
            excess_lowered_ = false;
            return StaleStepLocked(target_power);
        }
        // More sold than the target allows after a step down for it: the
        // PCSs give less than their rate (the sun limits them), so lowering
        // the rate moves nothing; the target's rate does.
        const bool excess = -meter_power_ > std::max(0.0, target_power);
        const bool again = excess && excess_lowered_;
        // The flag pairs consecutive readings. The first one with an excess sets it and goes
        // through the fit rate; a second in a row clears it and takes the target's rate; a third
        // starts a new pair. A reading without excess clears it as well.
        excess_lowered_ = excess && !again;
        // The minimum keeps this jump from raising the rate while more is sold than allowed.
        if (again) return std::min(current_rate_, TargetRateLocked(target_power));
        return CalcOutputControlFitRateLocked(current_rate_, target_power, meter_power_);
    }
    // No new reading, but not yet silence: hold the rate. Requests between two frozen readings end
    // here too, so they add no steps.
    if (!IsMeterSilentLocked(now_ms)) return current_rate_;
    // Entered once per silence, so the warning is written once; SetMeterValue clears the flag when
    // a reading arrives.
    if (!meter_silent_) {
        meter_silent_ = true;
        // Dating the last step one whole cycle back makes the test below pass at once, so the
        // first step down falls in the same call that notices the silence.
        last_stale_step_ms_ = now_ms - cycle;
        lines->push_back({true, StringUtil::Format("meter power silent for [%lld] ms, rate steps down to the target's rate",
                                                   static_cast<long long>(now_ms - last_meter_ms_))});
    }
    // One step a cycle, however many PCSs ask.
    if (now_ms - last_stale_step_ms_ < cycle) return current_rate_;
    last_stale_step_ms_ = now_ms;
    return StaleStepLocked(target_power);
}

std::int32_t OutputControlManager::CalcOutputControlRate(double power) {
    std::lock_guard<std::mutex> lock(mutex_);
    return CalcOutputControlRateLocked(power);
}

double OutputControlManager::CalcOutputControlPower(std::int32_t rate) {
    std::lock_guard<std::mutex> lock(mutex_);
    return CalcOutputControlPowerLocked(rate);
}

std::int32_t OutputControlManager::CalcOutputControlFitRate(std::int32_t current_rate, double target_power,
                                                            double meter_power) {
    std::lock_guard<std::mutex> lock(mutex_);
    return CalcOutputControlFitRateLocked(current_rate, target_power, meter_power);
}

// Chooses between the two stored targets by their start times. Only the case where both are in
// force compares times; every other path returns the current target's power and differs only in
// its log line.
double OutputControlManager::GetCurrentTargetPowerLocked() const {
    const char* name = "GetCurrentTargetPower";
    const std::int32_t next_status = NextStatusLocked();
    // With a clock status on either target the start times are not compared, and the current
    // target's power is used as it stands.
    if (current_.status == kStatusClock || next_status == kStatusClock) {
        LoggerLog::Debug(kTag, StringUtil::Format("%s clock err current target:%f", name, current_.power));
        return current_.power;
    }
    if (current_.status != kStatusInForce || next_status != kStatusInForce) {
        LoggerLog::Verbose(kTag, StringUtil::Format("%s no dat current target:%f", name, current_.power));
        return current_.power;
    }
    const auto now = TimeStamp::Now();
    const auto current_start = OutputControlMessage::ParseTargetTime(current_.time);
    // The next target counts only when the daemon gave it with its time.
    const bool next_usable = next_.status == kStatusInForce && next_.time_given;
    // NextStatusLocked may have borrowed the current status, so reaching this point does not prove
    // that the next target is usable; next_usable checks next_ itself.
    const auto next_start = next_usable ? OutputControlMessage::ParseTargetTime(next_.time) : nullptr;
    // The next target is tested first because both may have started. With starts at 10:00 and
    // 10:30, at 10:31 both conditions hold and the later target has to win.
    if (next_start && *next_start <= *now) {
        LoggerLog::Verbose(kTag, StringUtil::Format("%s next target :%f", name, next_.power));
        return next_.power;
    }
    // A current target without a readable time has no start here and falls through to the last
    // return, which gives the same power.
    if (current_start && *current_start <= *now) {
        LoggerLog::Verbose(kTag, StringUtil::Format("%s current target:%f", name, current_.power));
        return current_.power;
    }
    // Before both start times the daemon's clock and ours disagree: the
    // target it gave as current stays in force, and the targets are asked
    // for again at every polling tick.
    LoggerLog::Debug(kTag, StringUtil::Format("%s before start current target:%f", name, current_.power));
    return current_.power;
}

double OutputControlManager::GetCurrentTargetPower() {
    std::lock_guard<std::mutex> lock(mutex_);
    return GetCurrentTargetPowerLocked();
}

// Picks the rate and stores it, so a call is not a mere query: with the sales type set it can use
// up a meter reading or take a step. The device id goes into the log line only; all PCSs share one
// rate.
std::int32_t OutputControlManager::GetCurrentControlRate(const std::string& device_id) {
    const bool valid_time = IsValidTime();
    const std::int64_t now_ms = Clock::MonotonicMs();
    std::vector<MeterLine> meter_lines;
    std::int32_t rate = 0;
    std::int32_t before = 0;
    double target = 0.0;
    double meter = 0.0;
    std::string reason;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        before = current_rate_;
        // The order of these cases matters. A wrong clock comes first because start times mean
        // nothing without it. The communication test precedes the schedule test because it accepts
        // schedule errors as an answer, so each cause gets its own rate.
        if (!valid_time) {
            rate = clock_error_rate_;
            reason = "Use pvocd time error rate :";
        } else if (!IsPvocdCommunicationLocked()) {
            rate = pvocd_error_rate_;
            reason = "Use pvocd error rate :";
        } else if (IsPvocdScheduleErrorLocked()) {
            rate = schedule_error_rate_;
            reason = "Use pvocd schedule error rate :";
        } else if (!IsNeedOutputLocked()) {
            // Reached when the daemon answered and at least one target says no limit, with neither
            // a stop nor a clock status.
            rate = no_control_rate_;
            reason = "Without OutputControl :";
        } else {
            reason = "OutputControl Enable :";
            target = GetCurrentTargetPowerLocked();
            // Without the sales type the target's rate is applied in one go and the meter is
            // ignored. With it, the rate moves in steps that follow the reading.
            if (!electricity_sales_type_) {
                rate = CalcOutputControlRateLocked(target);
            } else {
                rate = DecideSurplusRateLocked(target, now_ms, &meter_lines);
            }
        }
        // Whatever the target, a PCS is never asked for more than all or
        // less than nothing.
        if (rate > 100) rate = 100;
        if (rate < 0) rate = 0;
        // The limited value is the starting point of the next step. Storing it before the limits
        // would let the rate run away from what the PCSs were told.
        current_rate_ = rate;
        // Copied under the lock for the log line below, which is written after the lock is
        // released.
        meter = meter_power_;
    }
    // Logging happens outside mutex_, so slow log output does not hold up the threads that deliver
    // meter values.
    for (const MeterLine& line : meter_lines) {
        if (line.warning) {
            LoggerLog::Warning(kTag, line.text);
        } else {
            LoggerLog::Info(kTag, line.text);
        }
    }
    OutputScheduleLog::Info(kTag, "[" + device_id + "]: " + reason + StringUtil::Format("measure[%9.2f] :", meter) +
                                      StringUtil::Format("target[%6.2f] :", target) + StringUtil::Format("before[%3d] :", before) +
                                      StringUtil::Format("after[%3d]", rate));
    LoggerLog::Info(kTag, StringUtil::Format("%s rate:%d", "GetCurrentControlRate", rate));
    return rate;
}

// ---- Targets, meter, history ----

void OutputControlManager::SetTarget(Target& target, const char* what, const std::string& time, std::int32_t status,
                                     double power) {
    // Shared by the current and the next target. The reference to the member is formed without the
    // lock, but its fields are written only under mutex_.
    const std::string line = StringUtil::Format("%s time:%s, power_value:%f, rt:%d", what, time.c_str(), power, status);
    OutputScheduleLog::Debug(kTag, line);
    LoggerLog::Verbose(kTag, line);
    // The whole reply is discarded, time and status included. Keeping an in-force status beside a
    // broken power would let GetCurrentControlRate calculate with it.
    if (!UsablePower(power)) {
        // A broken number from the daemon counts as a daemon error.
        LoggerLog::Warning(kTag, StringUtil::Format("%s target power unusable, taken as no reply. rt:%d", what, status));
        std::lock_guard<std::mutex> lock(mutex_);
        target.time = kDefaultTargetTime;
        target.time_given = false;
        target.status = kStatusNoReply;
        // Keeps the stored power in line with pvocd_error_rate_, as GetCurrentTargetPower may
        // still return it. The calculation reads the capacity, so the lock has to be held here.
        target.power = CalcOutputControlPowerLocked(pvocd_error_rate_);
        return;
    }
    // Parsed before the lock is taken. An unreadable text is still stored, but time_given stays
    // false, so as a next target it is never switched to.
    const bool time_given = !time.empty() && OutputControlMessage::ParseTargetTime(time) != nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    target.time = time.empty() ? kDefaultTargetTime : time;
    target.time_given = time_given;
    target.status = status;
    target.power = power;
}

void OutputControlManager::SetCurrentTarget(const std::string& time, std::int32_t status, double power) {
    SetTarget(current_, "now", time, status, power);
}

void OutputControlManager::SetNextTarget(const std::string& time, std::int32_t status, double power) {
    SetTarget(next_, "next", time, status, power);
}

void OutputControlManager::SetMeterValue(const std::string& physical_id, const std::string& branch_no,
                                         const std::string& value_id, double value, std::int32_t scale_factor,
                                         std::int32_t device_number) {
    LoggerLog::Verbose(kTag, StringUtil::Format("%s PhId:%s, branchNo:%s, valueId:%s, value:%f, scaleFactor:%d, devId:%d",
                                    "SetMeterValue", physical_id.c_str(), branch_no.c_str(), value_id.c_str(), value,
                                    scale_factor, device_number));
    double power = value;
    // Divides by a power of ten: 12345 with factor 3 becomes 12.345, and 12 with factor -2 becomes
    // 1200.
    if (scale_factor != 0) power = value / std::pow(10.0, static_cast<double>(scale_factor));
    std::int64_t returned_after_ms = -1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The switch and the meter id are published by UpdateOutputControlSetting, so they are
        // compared under the lock. Values of other devices leave here, before the check that would
        // warn about an unusable number.
        if (!enabled_ || device_number != electricity_meter_id_ || value_id != "601202" || branch_no != "01") return;
        if (!UsablePower(power)) {
            LoggerLog::Warning(kTag, StringUtil::Format("meter value unusable, ignored. value:%f, scaleFactor:%d", value,
                                            scale_factor));
            return;
        }
        const std::int64_t now_ms = Clock::MonotonicMs();
        // A slow channel stretches the meter's cycle; a gap that was a
        // silence does not.
        if (meter_clock_started_ && !IsMeterSilentLocked(now_ms) && now_ms > last_meter_ms_) {
            // Measured before last_meter_ms_ moves on, as is the silence test above it. If a 10 s
            // meter starts to arrive every 14 s, the gap becomes 14000 and silence is judged by
            // that longer cycle.
            meter_gap_ms_ = now_ms - last_meter_ms_;
        }
        // Has to run before last_meter_ms_ is overwritten, since the length of the silence is
        // taken from it. The -1 set earlier means that there is no return to report.
        if (meter_silent_) {
            returned_after_ms = now_ms - last_meter_ms_;
            meter_silent_ = false;
        }
        last_meter_ms_ = now_ms;
        meter_clock_started_ = true;
        meter_power_ = power;
        // Kept unscaled beside the power, because DecideSurplusRateLocked hands this value to the
        // watch.
        meter_raw_ = value;
        meter_power_fresh_ = true;
    }
    if (returned_after_ms >= 0) {
        LoggerLog::Info(kTag, StringUtil::Format("meter power returned after [%lld] ms: [%f]",
                                                 static_cast<long long>(returned_after_ms), power));
    }
    OutputScheduleLog::Debug(kTag, StringUtil::Format("meter power_value:%f", power));
    LoggerLog::Verbose(kTag, StringUtil::Format("met power_value:%f", power));
}

void OutputControlManager::UpdateOutputRate(std::int32_t rate) {
    LoggerLog::Verbose(kTag, StringUtil::Format("%s rate:%d", "UpdateOutputRate", rate));
    {
        // mutex_ is held only for the new rate and released before the database is used, so a slow
        // query does not stall the rate decisions.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!enabled_) return;
        current_rate_ = rate;
    }
    OCHistoryDatabase* history = OCHistoryDatabase::GetInstance();
    auto row = std::make_shared<OutputControlHistoryData>();
    {
        // Check and insert are one step under this lock. Otherwise two threads reporting the same
        // rate could both miss it in the history and both insert it.
        std::lock_guard<std::mutex> record(history_mutex_);
        OCHistoryDatabase::RowList latest;
        history->GetLatestOutputControlHistory(latest);
        // Only changes are recorded: rates 80, 80, 60 leave two rows. With an empty history the
        // rate is inserted whatever it is.
        if (!latest.empty() && latest.front() && latest.front()->rate == rate) {
            LoggerLog::Verbose(kTag, "UpdateOutputRate return lastOch_list size:" + std::to_string(latest.size()) +
                                         " or same rate:" + std::to_string(rate));
            return;
        }
        row->date = TimeStamp::Now()->ToDateTimeString();
        row->rate = rate;
        row->sent = false;
        LoggerLog::Verbose(kTag, StringUtil::Format("timestamp:%s, rate:%d", row->date.c_str(), rate));
        history->InsertOutputControlHistory({row});
    }
    LoggerLog::Verbose(kTag, StringUtil::Format("%s output_control_history.db insert timestamp:%s, rate:%d", "UpdateOutputRate",
                                    row->date.c_str(), rate));
    // The row is already stored at this point and both locks are released, so sending neither
    // delays rate decisions nor blocks another insert.
    if (LoggerSettingXmlManager::GetInstance()->IsOutputControlScheduleCloudSend()) {
        LoggerLog::Verbose(kTag, StringUtil::Format("%s cloud snd time:%s, rate:%d", "UpdateOutputRate", row->date.c_str(), rate));
        OCHistorySendManager::GetInstance()->SendOutputControlHistoryToCloud(true);
    } else {
        LoggerLog::Verbose(kTag,
                           StringUtil::Format("%s Not cloud snd time:%s, rate:%d", "UpdateOutputRate", row->date.c_str(), rate));
    }
}

void OutputControlManager::SetPvocdErrorCount() {
    const std::int32_t limit = LoggerSettingXmlManager::GetInstance()->GetOutputControlCommunicationErrorCount();
    std::lock_guard<std::mutex> lock(mutex_);
    // The count stops at the limit. IsOutputControllable relies on it staying there, and a daemon
    // that is down for a long time cannot overflow it.
    if (pvocd_error_count_ < limit) {
        ++pvocd_error_count_;
        LoggerLog::Verbose(kTag, StringUtil::Format("%s inc err_count:%d", "SetPvocdErrorCount", pvocd_error_count_));
    }
}

// Makes the meter logic start afresh. last_meter_ms_ keeps its old value, which does no harm
// because it is read only after meter_clock_started_ is set again, together with a new time.
// Clearing the gap brings back the configured cycle until a new one is measured, and clearing the
// silence avoids reporting a return.
void OutputControlManager::ResetMeterWatch() {
    const PurchaseMeterWatch::FrozenRule rule = PurchaseMeterWatch::ReadFrozenRule();
    std::lock_guard<std::mutex> lock(mutex_);
    meter_watch_.Reset();
    meter_watch_.SetFrozenRule(rule);
    meter_clock_started_ = false;
    meter_gap_ms_ = 0;
    meter_silent_ = false;
    excess_lowered_ = false;
}

std::int64_t OutputControlManager::GetMeterCycleMs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return meter_cycle_ms_;
}

void OutputControlManager::ResetPvocdErrorCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    pvocd_error_count_ = 0;
}

std::int32_t OutputControlManager::GetPvocdErrorCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pvocd_error_count_;
}

void OutputControlManager::SetScheduleUpdated() {
    std::lock_guard<std::mutex> lock(mutex_);
    schedule_updated_ = true;
}

// Reading and clearing share one lock, so an update is handed to exactly one caller, and one that
// arrives just afterwards is kept for the next call.
bool OutputControlManager::TakeScheduleUpdated() {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool updated = schedule_updated_;
    schedule_updated_ = false;
    return updated;
}

// Passes the text on to the settings only. The capacity that GetFacilityCertifiedCapacity returns
// changes when UpdateOutputControlSetting publishes it.
void OutputControlManager::SetFacilityCertifiedCapacity(const std::string& capacity) {
    SystemSettingXmlManager::GetInstance()->AppendFacilityCertifiedCapacity(capacity);
}

// ---- Settings ----

void OutputControlManager::UpdateOutputControlSetting() {
    LoggerLog::Verbose(kTag, "UpdateOutputControlSetting");
    LoggerLog::Info(kTag, "OutputControl end");
    // Everything is read first and published in one step: the RS-485 threads
    // never see output control off while the settings are only re-read.
    const auto publish_off = [this] {
        // Turns only the switch off and leaves the other values as last published. It takes mutex_
        // itself, so it must be called without the lock.
        std::lock_guard<std::mutex> lock(mutex_);
        enabled_ = false;
    };
    SystemSettingXmlManager* system = SystemSettingXmlManager::GetInstance();
    const std::shared_ptr<const XmlDataGeneral> general = system->GetGeneral();
    if (!general) {
        publish_off();
        return;
    }
    const std::string plant_id = general->GetOutputControlPlantId();
    const bool stand_alone = general->IsOutputControlStandAlone();
    const std::string server_url = general->GetOutputScheduleInformationServerUrl();
    const std::string capacity_text = general->GetFacilityCertifiedCapacity();
    const double certified = ReadCapacity("facilityCertifiedCapacity", capacity_text);
    const bool sales_type = general->IsElectricitySalesType();
    const std::int32_t meter_id = StringUtil::ToInt(general->GetOutputControlElectricityMeter());
    LoggerLog::Verbose(kTag, "plant_id[" + LogSafeText::Escape(plant_id) + "]");
    LoggerLog::Verbose(kTag, StringUtil::Format("is_stand_alone[%s]", Bool(stand_alone)));
    LoggerLog::Verbose(kTag, "server_url[" + LogSafeText::MaskUrl(server_url) + "]");
    LoggerLog::Verbose(kTag, StringUtil::Format("facility_certified_capacity[%f]", certified));
    LoggerLog::Verbose(kTag, StringUtil::Format("electricity_sales_type[%s]", Bool(sales_type)));
    LoggerLog::Verbose(kTag, StringUtil::Format("electricity_meter_id[%d]", meter_id));

    LoggerLog::Info(kTag, "outputcontrol systemsetting.xml read start");
    // Each of these elements must be present, otherwise control goes off. The certified capacity
    // is not among them: its absence is allowed and is recorded in
    // facility_certified_capacity_given_.
    for (const char* name : {"outputControlPlantId", "outputControlStandAlone", "outputScheduleInformationServerUrl",
                             "electricitySalesType", "outputControlElectricityMeter"}) {
        if (!general->HasOutputControlElement(name)) {
            LoggerLog::Info(kTag, std::string("outputcontrol systemsetting.xml read tag not find:") + name);
            publish_off();
            return;
        }
    }
    LoggerLog::Info(kTag, "outputcontrol systemsetting.xml read success");

    const std::shared_ptr<const XmlDataDeviceList> devices = system->GetDeviceList();
    if (!devices) {
        LoggerLog::Error(kTag, "XmlDatDevList is null!");
        publish_off();
        return;
    }
    const auto pcs_list = devices->GetPcsList();
    if (!pcs_list) {
        LoggerLog::Error(kTag, "pcs_list is null!");
        publish_off();
        return;
    }
    double rated_total = 0.0;
    double panel_total = 0.0;
    double equipment = 0.0;
    for (const auto& pcs : pcs_list->GetEntries()) {
        // An entry without general PCS values is left out of all totals and does not switch
        // control off.
        const auto* values = pcs ? pcs->GetPcsGeneral() : nullptr;
        if (values == nullptr) continue;
        const double rated = ReadCapacity("ratedOutput", values->GetRatedOutput());
        const double solar = ReadCapacity("solarBatteryPower", values->GetSolarBatteryPower());
        rated_total += rated;
        panel_total += solar;
        // The smaller value limits each PCS, so the minimum is taken per device and not of the
        // totals. Rated 10 with panels of 8 and rated 5.5 with panels of 7 give 8 + 5.5 = 13.5,
        // whereas the totals 15.5 and 15 would give 15.
        equipment += std::fmin(rated, solar);
        LoggerLog::Verbose(kTag, StringUtil::Format("OCtl rated_output:%f solar_battery_power:%f equipment_capacity:%f", rated,
                                        solar, equipment));
    }
    const std::int64_t meter_cycle = MeterCycleMs(*system, meter_id);
    LoggerLog::Verbose(kTag, StringUtil::Format("pcs:%f, panel:%f", rated_total, panel_total));
    LoggerLog::Verbose(kTag, StringUtil::Format("equipment_capacity_[%f]", equipment));
    {
        // Published under one lock, so that a rate is never calculated from a new equipment
        // capacity and an old rated total.
        std::lock_guard<std::mutex> lock(mutex_);
        plant_id_ = plant_id;
        is_stand_alone_ = stand_alone;
        server_url_ = server_url;
        facility_certified_capacity_ = certified;
        facility_certified_capacity_given_ = !capacity_text.empty();
        electricity_sales_type_ = sales_type;
        electricity_meter_id_ = meter_id;
        rated_output_total_ = rated_total;
        equipment_capacity_ = equipment;
        meter_cycle_ms_ = meter_cycle;
        // An empty plant id leaves control off although the other values are stored, so the
        // capacity getters still return the new numbers.
        enabled_ = !plant_id.empty();
    }
    if (!plant_id.empty()) LoggerLog::Info(kTag, "OutputControl START");
}

// ---- Requests ----

void OutputControlManager::SetExchangeTimeoutsForTest(std::chrono::milliseconds send,
                                                      std::chrono::milliseconds receive) {
    std::lock_guard<std::mutex> lock(mutex_);
    send_timeout_ = send;
    receive_timeout_ = receive;
}

// Runs one exchange and blocks the calling thread until it has ended. It takes mutex_ and
// channel_mutex_ itself, one after the other, so callers must hold neither.
std::shared_ptr<ByteDataHolder> OutputControlManager::SendCommand(const char* data, int length) {
    // The message type is read from the header, so anything shorter is refused before a request is
    // created. The caller gets null, as it does when there is no reply.
    if (data == nullptr || length < static_cast<int>(OutputControlMessage::kHeaderSize)) return nullptr;
    const std::int32_t type =
        OutputControlMessage::ReadType(reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(length));
    auto waiter = std::make_shared<OutputControlSendCommandRequest>(type);
    // Taken before the request is posted, so the result has somewhere to go even if the exchange
    // ends at once.
    auto future = waiter->GetFuture();
    OutputControlAccessRequest* request = waiter->CreateAccessRequest();
    request->SetData(data, length);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        request->SetTimeouts(send_timeout_, receive_timeout_);
    }
    {
        std::lock_guard<std::mutex> lock(channel_mutex_);
        // channel_mutex_ makes the test and the post one step: StopExchanges cannot take the
        // channel away between them. A null channel means that it has already been stopped.
        if (channel_) {
            channel_->Post(request);
            // Null marks that the request now belongs to the channel. Without it the release below
            // would give up a reference that is no longer ours.
            request = nullptr;
        }
    }
    // Stopped: released here, it answers its waiter as dropped.
    if (request != nullptr) request->release();
    // Each exchange ends within its socket deadlines, or is dropped (and
    // answered) when the channel goes: the wait always ends.
    return future.get();
}

// The pointer is moved out under the lock but destroyed outside it. Joining may take as long as a
// running exchange, and meanwhile SendCommand finds no channel and answers at once. A second call,
// such as the destructor's, finds null and does nothing. The channel is created only in the
// constructor, so exchanges do not resume in this instance.
void OutputControlManager::StopExchanges() {
    std::unique_ptr<Channel> channel;
    {
        std::lock_guard<std::mutex> lock(channel_mutex_);
        channel = std::move(channel_);
    }
    // Joins the worker; queued requests are released and tell their waiters.
    channel.reset();
}

std::shared_ptr<ByteDataHolder> OutputControlManager::Send(const OutputControlMessage::Bytes& request) {
    // The copy lives until the exchange has ended.
    const std::vector<char> copy(request.begin(), request.end());
    return SendCommand(copy.data(), static_cast<int>(copy.size()));
}

std::shared_ptr<ResponseUpdateOutputControlSchedule_> OutputControlManager::UpdateOutputControlSchedule() {
    return Typed(Send(OutputControlMessage::HeaderRequest(OutputControlMessage::kTypeUpdateSchedule)),
                 &OutputControlMessage::DecodeResult);
}

std::shared_ptr<ResponseCheckPlantId_> OutputControlManager::CheckPlantId(const std::string& plant_id,
                                                                          const std::string& server_url) {
    // An empty argument gives null without contacting the daemon, so the caller cannot tell it
    // from a missing reply.
    if (plant_id.empty() || server_url.empty()) return nullptr;
    return Typed(Send(OutputControlMessage::CheckPlantIdRequest(plant_id, server_url)),
                 &OutputControlMessage::DecodeResult);
}

std::shared_ptr<ResponseUpdateFixedSchedule_> OutputControlManager::UpdateFixedSchedule(const std::string& path,
                                                                                        bool overwrite) {
    if (path.empty()) return nullptr;
    return Typed(Send(OutputControlMessage::UpdateFixedScheduleRequest(path, overwrite)),
                 &OutputControlMessage::DecodeFixedSchedule);
}

std::shared_ptr<ResponseChangeSettingNotify_> OutputControlManager::ChangeSettingNotify() {
    return Typed(Send(OutputControlMessage::HeaderRequest(OutputControlMessage::kTypeChangeSettingNotify)),
                 &OutputControlMessage::DecodeResult);
}

// Only fetches the target. The stored one changes when SetCurrentTarget is called with the decoded
// reply, and the same holds for the next target.
std::shared_ptr<ResponseCurrentTargetPower_> OutputControlManager::RequestCurrentTargetPower(
    double certified_capacity) {
    return Typed(Send(OutputControlMessage::TargetPowerRequest(OutputControlMessage::kTypeCurrentTargetPower,
                                                               certified_capacity)),
                 &OutputControlMessage::DecodeTarget);
}

std::shared_ptr<ResponseNextTargetPower_> OutputControlManager::RequestNextTargetPower(double certified_capacity) {
    return Typed(Send(OutputControlMessage::TargetPowerRequest(OutputControlMessage::kTypeNextTargetPower,
                                                               certified_capacity)),
                 &OutputControlMessage::DecodeTarget);
}

std::shared_ptr<ResponseFlushLog_> OutputControlManager::FlushLog() {
    return Typed(Send(OutputControlMessage::HeaderRequest(OutputControlMessage::kTypeFlushLog)),
                 &OutputControlMessage::DecodeResult);
}

double OutputControlManager::ReadCapacity(const std::string& name, const std::string& text) {
    if (text.empty()) return 0.0;
    std::int32_t error = 0;
    const double value = StringUtil::ToDouble(text, &error);
    // A rejected text counts as 0 and not as an error, so control can still start. In
    // UpdateOutputControlSetting an unreadable panel power makes that PCS add 0 to the equipment
    // capacity, while its rated output still counts in the rated total.
    if (error != 0 || !std::isfinite(value) || value < 0.0 || value > kAbsurdPower) {
        LoggerLog::Warning(kTag, name + " is not a capacity, read as 0. value:[" + LogSafeText::Escape(text, 64) + "]");
        return 0.0;
    }
    return value;
}

}  // namespace orvf
