/*
 * Holds one output rate between 0 and 100 % and moves it so that the power bought from the grid
 * stays near a threshold. UdSCSetting picks the mode: in digital mode complete sets of meter
 * readings step the rate here, in analog mode a SelfConsumptionAnalogControl computes it and
 * commits it here, and with the mode off readers get 100 %. The rate is stored only through
 * CommitLocked and ZeroLocked under mutex_. Each zeroing raises zero_generation_, so a step
 * computed before the zero can't undo it afterwards. Log lines, history samples and calls into the
 * analog controller happen after mutex_ is released.
 */
#include "control/SelfConsumptionControl.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "control/OutputControlManager.h"
#include "control/SelfConsumptionAnalogControl.h"
#include "database/OCHistoryDatabase.h"
#include "foundation/Clock.h"
#include "foundation/Constants.h"
#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"
#include "foundation/TimeStamp.h"
#include "foundation/UnitUtility.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/VaildTimeManager.h"
#include "settings/XmlDataDeviceList.h"
#include "settings/XmlDataEntryList.h"
#include "settings/XmlDataGeneral.h"
#include "settings/XmlDataGeneralSelfConsumptionControl.h"
#include "settings/XmlDataPcsAttributeList.h"

namespace orvf {

namespace {

const std::string kTag = "SCCtl";
const float kFullRate = 100.0f;
const std::string kBranchOne = "01";

// Rounds halves away from zero, so 47.25 becomes 47.3. Rates are compared with == further down,
// which works because both sides have been through this same rounding.
float RoundToTenth(float value) { return std::round(value * 10.0f) / 10.0f; }

double RoundToTenth(double value) { return std::round(value * 10.0) / 10.0; }

std::string Percent(float value) { return StringUtil::Format("%f", static_cast<double>(value)); }

// 0..100 in 0.1 steps; empty for a rate that is not a number.
std::optional<float> ValidRate(float rate) {
    // This must come before the clamp: NaN loses every comparison and would come out of min and
    // max as a plain 0, and infinity would become 100.
    if (!std::isfinite(rate)) return std::nullopt;
    // For example 104.2 becomes 100, -3 becomes 0 and 47.26 becomes 47.3.
    return RoundToTenth(std::min(kFullRate, std::max(0.0f, rate)));
}

// Callers have CommitLocked or ZeroLocked fill the line under mutex_ and pass it here after the
// release; an empty line means that the rate did not change.
void WriteInfo(const std::string& line) {
    if (!line.empty()) LoggerLog::Info(kTag, line);
}

void LogDigitalSettings(const XmlDataGeneralSelfConsumptionControl& settings) {
    const std::vector<std::string>& entries = settings.GetPurchaseMeterIds();
    // Runs over the fixed number of slots and not over the list, so an unset slot shows up in the
    // log as an empty entry.
    for (std::size_t index = 0; index < XmlDataGeneralSelfConsumptionControl::kPurchaseMeterSlots; ++index) {
        const std::string text = index < entries.size() ? entries[index] : std::string();
        LoggerLog::Verbose(kTag, "purchaseMeterId[" + LogSafeText::Escape(text, 64) + "]");
    }
    LoggerLog::Verbose(kTag, StringUtil::Format("purchaseMeterInterval[%f]", settings.GetPurchaseMeterInterval()));
    LoggerLog::Verbose(kTag, "consumptionMeterId[" + LogSafeText::Escape(settings.GetConsumptionMeter(), 64) + "]");
    LoggerLog::Verbose(kTag, "controlThreshold[" + std::to_string(settings.GetThreshold()) + "]");
    LoggerLog::Verbose(kTag, "controlParticular[" + std::to_string(settings.GetParticularThreshold()) + "]");
    LoggerLog::Verbose(kTag, "raiseRate[" + std::to_string(settings.GetRaiseRate()) + "]");
    LoggerLog::Verbose(kTag, "loweringRate[" + std::to_string(settings.GetLoweringRate()) + "]");
    LoggerLog::Verbose(kTag,
                       std::string("useParticularThreshold[") + (settings.IsUseParticularThreshold() ? "1" : "0") + "]");
    LoggerLog::Verbose(kTag, std::string("broadcast[") + (settings.GetBroadcast() != 0 ? "1" : "0") + "]");
    LoggerLog::Verbose(kTag,
                       std::string("upr_control_behavior[") + (settings.GetUprControlBehavior() != 0 ? "1" : "0") + "]");
}

}  // namespace

const std::string SelfConsumptionControl::kPurchasePowerId = "601202";

SelfConsumptionControl::SelfConsumptionControl() = default;

SelfConsumptionControl::~SelfConsumptionControl() {
    std::shared_ptr<SelfConsumptionAnalogControl> analog;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The controller is taken out under the lock but stopped outside it: StopLogging waits for
        // a running pass, and a pass that calls back into this class needs mutex_, so stopping it
        // under the lock could deadlock.
        analog = std::move(analog_control_);
    }
    if (analog) analog->StopLogging();
}

SelfConsumptionControl* SelfConsumptionControl::GetInstance() { return Singleton<SelfConsumptionControl>::Get(); }

void SelfConsumptionControl::ResetInstanceForTest() { Singleton<SelfConsumptionControl>::Reset(); }

// ---- Set-up ----

void SelfConsumptionControl::UdSCSetting() {
    LoggerLog::Debug(kTag, "UdSCSetting");
    const std::shared_ptr<const XmlDataGeneral> general = SystemSettingXmlManager::GetInstance()->GetGeneral();
    const std::shared_ptr<const XmlDataGeneralSelfConsumptionControl> settings =
        general ? general->GetSelfConsumptionControl() : nullptr;
    // Without settings nothing is touched: the mode, the rate and a running analog loop stay as
    // they are.
    if (!settings) return;
    const std::shared_ptr<SelfConsumptionAnalogControl> previous = GetAnalogControl();
    // Has to be asked before StopLogging, after which the answer would no longer tell whether a
    // loop had been driving the rate.
    const bool analog_was_running = previous && previous->IsRunning();
    StopLogging();
    // The stopped loop no longer follows the purchase power: whatever
    // follows must not leave its last rate standing.
    if (analog_was_running) SetOutputZeroRate();
    const std::int32_t enabled = settings->GetEnabled();
    LoggerLog::Info(kTag, "controlEnabled[" + std::to_string(enabled) + "]");

    if (enabled == XmlDataGeneralSelfConsumptionControl::kModeAnalog) {
        std::shared_ptr<SelfConsumptionAnalogControl> discarded;
        bool particular = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Once moved out, the old controller can't be fetched through GetAnalogControl while
            // the new one is being built. As in the destructor, it is stopped only after the lock
            // is gone.
            discarded = std::move(analog_control_);
            particular = particular_threshold_enabled_;
        }
        if (discarded) discarded->StopLogging();
        discarded.reset();
        mode_ = XmlDataGeneralSelfConsumptionControl::kModeAnalog;
        LoggerLog::Debug(kTag, "SCAnaCtl create.");
        auto analog = std::make_shared<SelfConsumptionAnalogControl>();
        // Comes before Initialize, which derives the working values from the settings and needs to
        // know whether the particular threshold may be used.
        if (particular) analog->EnableParticularThreshold();
        if (!analog->Initialize()) {
            // With the mode off GetOutputRate answers 100 % whatever output_rate_ holds, and
            // analog_control_ stays empty.
            mode_ = XmlDataGeneralSelfConsumptionControl::kModeOff;
            LoggerLog::Debug(kTag, "SCAnaCtl err disable.");
            return;
        }
        {
            // The controller is published only after Initialize succeeded, so other threads never
            // get one without its working values.
            std::lock_guard<std::mutex> lock(mutex_);
            analog_control_ = analog;
        }
        // Runs after the publication because SetOutputZeroRate also resets the state of the
        // controller it finds in analog_control_. Control then starts from 0 % and works its way
        // up.
        ApplyZeroRate();
        return;
    }
    if (enabled != XmlDataGeneralSelfConsumptionControl::kModeDigital) {
        mode_ = XmlDataGeneralSelfConsumptionControl::kModeOff;
        SetOutputRate(kFullRate);
        return;
    }
    bool particular = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        particular = particular_threshold_enabled_;
    }
    // A successful set-up starts from 0 %, so the rate is raised only by later complete sets of
    // readings.
    if (SetUpDigital(particular)) ApplyZeroRate();
}

bool SelfConsumptionControl::SetUpDigital(bool particular_allowed) {
    const std::shared_ptr<const XmlDataGeneral> general = SystemSettingXmlManager::GetInstance()->GetGeneral();
    const std::shared_ptr<const XmlDataGeneralSelfConsumptionControl> settings =
        general ? general->GetSelfConsumptionControl() : nullptr;
    if (!settings) return false;
    LoggerLog::Info(kTag, "selfconsumptioncontrol systemsetting.xml read start");
    // A single missing element switches the control off and asks for the full rate. The particular
    // threshold and the consumption meter are not on this list, so their absence does not stop the
    // set-up.
    for (const std::string* tag :
         {&kXmlSelfConsumptionPurchaseMeter, &kXmlSelfConsumptionPurchaseMeterInterval, &kXmlSelfConsumptionThreshold,
          &kXmlSelfConsumptionRaiseRate, &kXmlSelfConsumptionLoweringRate, &kXmlSelfConsumptionBroadcast,
          &kXmlSelfConsumptionUprControlBehavior}) {
        if (!settings->HasAcceptedElement(*tag)) {
            LoggerLog::Info(kTag, "selfconsumptioncontrol systemsetting.xml read degital tag not find:" + *tag);
            mode_ = XmlDataGeneralSelfConsumptionControl::kModeOff;
            SetOutputRate(kFullRate);
            return false;
        }
    }
    LoggerLog::Info(kTag, "selfconsumptioncontrol systemsetting.xml read success");

    LogDigitalSettings(*settings);
    const std::vector<std::string>& entries = settings->GetPurchaseMeterIds();
    const bool use_particular = settings->IsUseParticularThreshold();
    std::vector<std::int32_t> meters;
    for (const std::string& text : entries) {
        // Blank slots are skipped, since each id kept here becomes a meter that has to report
        // before a set is complete.
        if (!text.empty()) meters.push_back(StringUtil::ToInt(text));
    }

    const std::shared_ptr<const XmlDataDeviceList> devices = SystemSettingXmlManager::GetInstance()->GetDeviceList();
    if (!devices) {
        LoggerLog::Error(kTag, "XmlDatDevList is null!");
        std::lock_guard<std::mutex> lock(mutex_);
        purchase_meter_ids_ = std::move(meters);
        // Slot i of the values belongs to meter i of the ids, so the two vectors are always sized
        // together.
        purchase_meter_values_.assign(purchase_meter_ids_.size(), std::nullopt);
        return false;
    }
    const auto pcs_list = devices->GetPcsList();
    if (!pcs_list) {
        LoggerLog::Error(kTag, "pcs_list is null!");
        std::lock_guard<std::mutex> lock(mutex_);
        purchase_meter_ids_ = std::move(meters);
        purchase_meter_values_.assign(purchase_meter_ids_.size(), std::nullopt);
        return false;
    }
    float capacity = 0.0f;
    for (const auto& pcs : pcs_list->GetEntries()) {
        const auto* values = pcs ? pcs->GetPcsGeneral() : nullptr;
        if (values == nullptr) continue;
        const float rated = static_cast<float>(OutputControlManager::ReadCapacity("ratedOutput", values->GetRatedOutput()));
        const float solar =
            static_cast<float>(OutputControlManager::ReadCapacity("solarBatteryPower", values->GetSolarBatteryPower()));
        // Each PCS counts with the smaller of its two powers: a rated output of 5.5 with a solar
        // battery power of 4.0 adds 4.0 to the capacity.
        capacity += std::min(rated, solar);
        LoggerLog::Debug(kTag, StringUtil::Format("SCCtl rated_output:%f solar_battery_power:%f equipmentCapacity:%f",
                                                  static_cast<double>(rated), static_cast<double>(solar),
                                                  static_cast<double>(capacity)));
    }
    // The particular threshold needs both the permission given through EnableParticularThreshold
    // and the setting that asks for it; otherwise the normal threshold applies.
    const std::int32_t percent =
        particular_allowed && use_particular ? settings->GetParticularThreshold() : settings->GetThreshold();
    // For example 5 % of a capacity of 49.5 is 2.475, which is rounded to 2.5, the same tenth
    // steps in which the summed readings are later compared.
    const float threshold = RoundToTenth(static_cast<float>(percent) * capacity / 100.0f);
    LoggerLog::Debug(kTag, StringUtil::Format("SCCtl threshold is [%f]  Rated output:(%f)", static_cast<double>(threshold),
                                              static_cast<double>(capacity)));
    const bool broadcast = settings->GetBroadcast() != 0;
    std::int32_t interval_ms = 0;
    if (broadcast) {
        // The setting is in seconds and fractions of a millisecond are cut off, so 0.5 gives 500.
        // A result of 0 is replaced by one second, because a broadcast needs a real interval;
        // without broadcast the interval stays 0.
        interval_ms = static_cast<std::int32_t>(settings->GetPurchaseMeterInterval() * 1000.0);
        if (interval_ms == 0) interval_ms = 1000;
    }
    LoggerLog::Info(kTag, "MtInterval[" + std::to_string(interval_ms) + "]");
    const PurchaseMeterWatch::FrozenRule frozen_rule = PurchaseMeterWatch::ReadFrozenRule();
    {
        // Published in one step: a reader never sees half a set-up.
        std::lock_guard<std::mutex> lock(mutex_);
        purchase_meter_ids_ = std::move(meters);
        // Takes the size from purchase_meter_ids_, as meters has just been moved from.
        purchase_meter_values_.assign(purchase_meter_ids_.size(), std::nullopt);
        meter_watch_.SetFrozenRule(frozen_rule);
        meter_watch_.Reset();
        operation_id_ = -1;
        cycles_without_set_ = 0;
        threshold_ = threshold;
        raise_rate_ = settings->GetRaiseRate();
        lowering_rate_ = settings->GetLoweringRate();
        broadcast_ = broadcast;
        upr_control_behavior_ = settings->GetUprControlBehavior() != 0 ? 1 : 0;
        purchase_meter_interval_ms_ = interval_ms;
        mode_ = XmlDataGeneralSelfConsumptionControl::kModeDigital;
    }
    return true;
}

void SelfConsumptionControl::EnableParticularThreshold() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Sets only the flag. A threshold that is already derived stays in force until UdSCSetting
    // runs again.
    particular_threshold_enabled_ = true;
}

// ---- Mode ----

bool SelfConsumptionControl::IsEnabled() const { return mode_ != XmlDataGeneralSelfConsumptionControl::kModeOff; }

bool SelfConsumptionControl::IsDigitalMode() const {
    return mode_ == XmlDataGeneralSelfConsumptionControl::kModeDigital;
}

bool SelfConsumptionControl::IsAnalogMode() const { return mode_ == XmlDataGeneralSelfConsumptionControl::kModeAnalog; }

bool SelfConsumptionControl::IsControlTime() const {
    return IsEnabled() && VaildTimeManager::GetInstance()->IsMeasurementValidTime(TimeStamp(Clock::Now()));
}

float SelfConsumptionControl::GetThreshold() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return threshold_;
}

// ---- The rate ----

SelfConsumptionControl::Commit SelfConsumptionControl::CommitLocked(float rate,
                                                                    const std::optional<std::uint64_t>& generation,
                                                                    std::string* line) {
    // Caller holds mutex_. The refusals are tested before the comparison with the current rate, so
    // a barred non-zero rate is refused even if it equals the stored one. The line is written only
    // when the rate changes.
    const std::optional<float> valid = ValidRate(rate);
    if (!valid) return Commit::kRefused;
    // Zero gets through during a UPR or a barred backward-flow state, but any other rate is
    // refused, even one lower than the current rate.
    if (*valid != 0.0f && (upr_contact_on_ || !output_control_allowed_)) return Commit::kRefused;
    // Example: a step reads generation 7 and computes 45 %, then a UPR zeroes the rate and makes
    // it 8. The commit still carries 7 and is refused, otherwise it would lift the output straight
    // after the zero. Callers without a generation skip this test.
    if (generation && *generation != zero_generation_) return Commit::kRefused;
    if (*valid == output_rate_) return Commit::kSame;
    *line = "Set Output Rate [" + Percent(output_rate_) + "] -> [" + Percent(*valid) + "]";
    output_rate_ = *valid;
    return Commit::kStored;
}

// Caller holds mutex_. The generation goes up even if the rate was 0 already, because a step
// computed from that 0 may still be waiting to commit a higher rate.
std::uint64_t SelfConsumptionControl::ZeroLocked(std::string* line) {
    if (output_rate_ != 0.0f) *line = "Set Output Zero Rate [" + Percent(output_rate_) + "] -> [0]";
    output_rate_ = 0.0f;
    return ++zero_generation_;
}

float SelfConsumptionControl::GetOutputRate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The stored rate counts only while a mode is active; with the control off the plant is not
    // limited.
    return IsEnabled() ? RoundToTenth(output_rate_) : kFullRate;
}

// Commits without a generation, so a zero set a moment earlier does not block it; the UPR and
// backward-flow refusals still apply. The outcome is not reported to the caller.
void SelfConsumptionControl::SetOutputRate(float rate) {
    std::string line;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        CommitLocked(rate, std::nullopt, &line);
    }
    WriteInfo(line);
}

// Returns the generation this zero created. A caller that passes it on to SetAnalogOutputRate or
// RestoreOutputRate succeeds only if no further zero has come in between.
std::uint64_t SelfConsumptionControl::SetOutputZeroRate() {
    std::string line;
    std::uint64_t generation = 0;
    std::shared_ptr<SelfConsumptionAnalogControl> analog;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        generation = ZeroLocked(&line);
        if (IsAnalogMode()) analog = analog_control_;
    }
    WriteInfo(line);
    // The controller keeps a rate of its own and has to restart with the zero, or its next step
    // would build on the old rate. It is called after mutex_ is released, so the locks of the two
    // classes are not nested here.
    if (analog) analog->ResetControlState();
    return generation;
}

void SelfConsumptionControl::AddRateSample(float rate) {
    // The history takes whole percents, so 47.5 is stored as 48.
    OCHistoryDatabase::GetInstance()->AddRateSample(static_cast<int>(std::round(rate)));
}

// Writes a sample even if the commit leaves the rate as it was, so an unchanged rate also gets a
// history entry.
void SelfConsumptionControl::SetOutputRateAndRecord(float rate) {
    SetOutputRate(rate);
    AddRateSample(RoundToTenth(rate));
}

// Zeroing writes no history sample. Committing the rate just read back changes nothing when it is
// still 0, but it puts that 0 into the history.
void SelfConsumptionControl::ApplyZeroRate() {
    SetOutputZeroRate();
    SetOutputRateAndRecord(GetOutputRate());
}

bool SelfConsumptionControl::SetAnalogOutputRate(float rate, std::uint64_t generation) {
    std::string line;
    Commit result = Commit::kRefused;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        result = CommitLocked(rate, generation, &line);
    }
    WriteInfo(line);
    // An unchanged rate counts as accepted and is sampled too; false tells the caller that its
    // rate was not taken.
    if (result == Commit::kRefused) return false;
    AddRateSample(RoundToTenth(rate));
    return true;
}

// Works like SetAnalogOutputRate but leaves no history sample. The generation keeps a remembered
// rate from being restored over a newer zero.
bool SelfConsumptionControl::RestoreOutputRate(float rate, std::uint64_t generation) {
    std::string line;
    Commit result = Commit::kRefused;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        result = CommitLocked(rate, generation, &line);
    }
    WriteInfo(line);
    return result != Commit::kRefused;
}

// Must be read before the rate is computed from the current state; read afterwards, it would hide
// a zero that came in during the computation.
std::uint64_t SelfConsumptionControl::GetRateGeneration() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return zero_generation_;
}

// ---- Analog purchase power ----

void SelfConsumptionControl::SetAnalogPowerValue(double watts) {
    std::shared_ptr<TimeStamp> now(TimeStamp::Now());
    // Value and time change under one lock, so GetAnalogPowerValue never pairs a new value with an
    // old time.
    std::lock_guard<std::mutex> lock(mutex_);
    analog_power_value_ = watts;
    analog_power_time_ = std::move(now);
}

bool SelfConsumptionControl::GetAnalogPowerValue(double* watts, std::shared_ptr<TimeStamp>* time) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // There is no time stamp before the first reading or once StopLogging has cleared it. On false
    // the outputs are left untouched; on true either pointer may be null if the caller does not
    // want that part.
    if (!IsAnalogMode() || !analog_power_time_) return false;
    if (watts) *watts = analog_power_value_;
    if (time) *time = analog_power_time_;
    return true;
}

// ---- Digital stepping ----

void SelfConsumptionControl::SetMeasurementValue(const std::shared_ptr<TimeStamp>& /*time*/,
                                                 const std::string& physical_id, const std::string& branch_no,
                                                 double value, const std::string& measurement_id, std::int32_t scale,
                                                 std::int32_t device_id, const std::string& unit) {
    if (!IsDigitalMode()) {
        if (!IsAnalogMode()) return;
        // In analog mode the readings that arrive here go to the controller, which follows the
        // output of the PCSs; with the control off they are dropped.
        if (const auto analog = GetAnalogControl()) analog->SetMeasurementValue(physical_id, measurement_id, scale, value, unit);
        return;
    }
    bool upr_on = false;
    bool allowed = true;
    std::int32_t state = 0;
    {
        // The flags are copied so that logging and the time check run without the lock. They may
        // change after this, which is why CommitLocked tests them again before storing.
        std::lock_guard<std::mutex> lock(mutex_);
        upr_on = upr_contact_on_;
        allowed = output_control_allowed_;
        state = backward_flow_state_;
    }
    // Readings that arrive while control is barred, during a UPR or outside the control time are
    // dropped here and do not fill a slot of the set.
    if (!allowed) {
        LoggerLog::Info(kTag, " Ct In Occurring st:" + std::to_string(state));
        return;
    }
    if (upr_on) {
        LoggerLog::Info(kTag, " Ct In upr on:1");
        return;
    }
    if (!IsControlTime()) {
        LoggerLog::Info(kTag, "Off hours SCCtl");
        return;
    }
    if (measurement_id != kPurchasePowerId || branch_no != kBranchOne) return;
    const float reading = static_cast<float>(RoundToTenth(UnitUtility::DivideByPowerOfTen(scale, value)));
    // The meter's slot stays as it was, so a cycle with nothing but unusable values from one meter
    // never completes its set and counts towards the stale limit.
    if (!std::isfinite(reading)) return;

    float sum = 0.0f;
    float current = 0.0f;
    float threshold = 0.0f;
    std::uint64_t generation = 0;
    float next = 0.0f;
    PurchaseMeterWatch::Change change = PurchaseMeterWatch::Change::kNone;
    bool frozen = false;
    std::int32_t identical = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = std::find(purchase_meter_ids_.begin(), purchase_meter_ids_.end(), device_id);
        if (found == purchase_meter_ids_.end()) return;
        purchase_meter_values_.resize(purchase_meter_ids_.size());
        // A meter that reports again in the same cycle replaces its reading:
        // the set is complete only when every meter has spoken.
        purchase_meter_values_[static_cast<std::size_t>(found - purchase_meter_ids_.begin())] = Reading{reading, value};
        std::vector<double> raw;
        for (const auto& slot : purchase_meter_values_) {
            // One empty slot ends the call: the rate moves at most once per complete set,
            // whichever meter reports last.
            if (!slot) return;
            sum += slot->kw;
            // The frozen check gets the unrounded values, since rounding to a tenth would make a
            // meter with small movements look as if it repeated itself.
            raw.push_back(slot->raw);
        }
        // The set is used up, so the next step needs a fresh reading from each meter.
        purchase_meter_values_.assign(purchase_meter_ids_.size(), std::nullopt);
        cycles_without_set_ = 0;
        sum = RoundToTenth(sum);
        current = RoundToTenth(output_rate_);
        threshold = threshold_;
        // Read under the same lock as the rate, so it covers any zero that comes after this
        // snapshot.
        generation = zero_generation_;
        change = meter_watch_.Observe(raw, current);
        frozen = meter_watch_.IsFrozen();
        identical = meter_watch_.GetIdenticalSets();
        // Example with a threshold of 2.5, a rate of 60, a raise rate of 1 and a lowering rate of
        // 5: meters at 1.2 and 1.8 sum to 3.0 and give 61, while a sum of exactly 2.5 is not above
        // the threshold and gives 55. The ends are held at 0 and 100.
        next = sum > threshold_ ? std::min(kFullRate, current + static_cast<float>(raise_rate_))
                                : std::max(0.0f, current - static_cast<float>(lowering_rate_));
        next = RoundToTenth(next);
    }
    if (change == PurchaseMeterWatch::Change::kFroze) {
        LoggerLog::Warning(kTag, "Chk SC Pur: purchase meters frozen: [" + std::to_string(identical) +
                                     "] identical sets while the rate moved");
    } else if (change == PurchaseMeterWatch::Change::kThawed) {
        LoggerLog::Info(kTag, "Chk SC Pur: purchase meters move again: [" + Percent(sum) + "]");
    }
    if (frozen) {
        // A meter that repeats itself is no reading: the stale path.
        LowerForStaleReadings("frozen for [" + std::to_string(identical) + "] sets");
        return;
    }
    LoggerLog::Warning(kTag, "Chk SC Pur: [" + LogSafeText::Escape(physical_id, 16) + "] [" + Percent(sum) +
                                 "] Threshold:[" + Percent(threshold) + "]  Result: [" + Percent(current) + " -> " +
                                 Percent(next) + "]");
    // At 100 with room to raise, or at 0 with a need to lower, there is nothing to commit and no
    // sample is written.
    if (next == current) return;
    std::string line;
    Commit result = Commit::kRefused;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The lock was released for logging, so a zero may have come meanwhile; the generation
        // from the snapshot makes such a commit fail.
        result = CommitLocked(next, generation, &line);
    }
    WriteInfo(line);
    if (result == Commit::kStored) AddRateSample(next);
}

void SelfConsumptionControl::NotifyStartCommunication() {
    LoggerLog::Debug(kTag, " NotifyStartCommunication");
    std::int32_t cycles = 0;
    bool upr_on = false;
    bool allowed = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Readings left from an incomplete cycle are thrown away, so a sum never mixes two cycles.
        // The shared operation id is released with them for the next cycle to set.
        purchase_meter_values_.assign(purchase_meter_ids_.size(), std::nullopt);
        operation_id_ = -1;
        if (!IsDigitalMode() || purchase_meter_ids_.empty()) return;
        // Counts up at each start and is put back to 0 by a complete set.
        cycles = ++cycles_without_set_;
        upr_on = upr_contact_on_;
        allowed = output_control_allowed_;
    }
    // The first start has no cycle behind it; kStaleCycles whole cycles
    // without a complete set have passed when the count goes beyond that.
    if (cycles <= kStaleCycles || upr_on || !allowed || !IsControlTime()) return;
    // The count is not reset here, so each further cycle without a complete set lowers the rate
    // again.
    LowerForStaleReadings("no complete set for [" + std::to_string(cycles - 1) + "] cycles");
}

// Takes mutex_ itself, so callers must have released it. With a lowering rate of 10 a rate of 35
// goes to 25, 15, 5 and then 0 over four calls, so that lost readings end in no output instead of
// a rate nobody checks.
void SelfConsumptionControl::LowerForStaleReadings(const std::string& why) {
    float current = 0.0f;
    float next = 0.0f;
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        current = RoundToTenth(output_rate_);
        next = RoundToTenth(std::max(0.0f, current - static_cast<float>(lowering_rate_)));
        generation = zero_generation_;
    }
    if (next == current) return;
    LoggerLog::Warning(kTag, "Chk SC Pur: " + why + "  Result: [" + Percent(current) + " -> " + Percent(next) + "]");
    std::string line;
    Commit result = Commit::kRefused;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        result = CommitLocked(next, generation, &line);
    }
    WriteInfo(line);
    if (result == Commit::kStored) AddRateSample(next);
}

std::int32_t SelfConsumptionControl::GetRegistryPurchaseMeterOperationId(std::int32_t device_id,
                                                                         std::int32_t operation_id) {
    std::int32_t result = operation_id;
    bool meter = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        meter = IsDigitalMode() &&
                std::find(purchase_meter_ids_.begin(), purchase_meter_ids_.end(), device_id) != purchase_meter_ids_.end();
        if (meter) {
            // The first purchase meter of a cycle sets the id and the others get the same one:
            // requests with 41, 42 and 43 all receive 41. The value -1 marks an id not yet set;
            // devices that are not purchase meters keep their own.
            if (operation_id_ == -1) operation_id_ = operation_id;
            result = operation_id_;
        }
    }
    if (meter) {
        LoggerLog::Verbose(kTag, " GetRegistryPurchaseMeterOperationId Meter OperationId:" + std::to_string(operation_id) +
                                     " -> " + std::to_string(result));
    } else {
        LoggerLog::Verbose(kTag, " GetRegistryPurchaseMeterOperationId :" + std::to_string(operation_id));
    }
    return result;
}

bool SelfConsumptionControl::IsPurchaseMeter(std::int32_t device_id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A list left from an earlier digital set-up names no purchase meter.
    if (!IsDigitalMode()) return false;
    return std::find(purchase_meter_ids_.begin(), purchase_meter_ids_.end(), device_id) != purchase_meter_ids_.end();
}

std::vector<std::int32_t> SelfConsumptionControl::GetPurchaseMeterDeviceId() const {
    std::vector<std::int32_t> ids;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Outside digital mode the answer is an empty list, in line with IsPurchaseMeter.
        if (IsDigitalMode()) ids = purchase_meter_ids_;
    }
    LoggerLog::Verbose(kTag, "GetPurchaseMeterDeviceId deviceId_:" + std::to_string(ids.size()));
    return ids;
}

std::int32_t SelfConsumptionControl::GetPurchaseMeterIntervalMs(std::int32_t interval_ms) const {
    LoggerLog::Debug(kTag, "GetPurchaseMeterIntervalMs call");
    std::int32_t result = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!IsEnabled() || !broadcast_) return 0;
        // The shorter interval wins: a meter interval of 1000 with 60000 passed in gives 1000. The
        // 0 returned above means that no broadcast interval applies.
        result = std::min(purchase_meter_interval_ms_, interval_ms);
    }
    LoggerLog::Debug(kTag, "GetPurchaseMeterIntervalMs interval:" + std::to_string(result));
    return result;
}

bool SelfConsumptionControl::IsBroadcast() const {
    if (IsAnalogMode()) {
        // GetAnalogControl locks mutex_, so it is called before this method takes the lock itself.
        // The pointer can be null while UdSCSetting is still building a controller, and the answer
        // is then false.
        const auto analog = GetAnalogControl();
        return analog && analog->IsBroadcast();
    }
    if (!IsDigitalMode()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return broadcast_;
}

std::int32_t SelfConsumptionControl::GetUprControlBehavior() const {
    if (IsAnalogMode()) {
        const auto analog = GetAnalogControl();
        // Without a controller the answer is 0, the same as with the control off.
        return analog ? analog->GetUprControlBehavior() : 0;
    }
    if (!IsDigitalMode()) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    return upr_control_behavior_;
}

// ---- UPR and backward flow ----

void SelfConsumptionControl::SetUprContactState(bool on) {
    std::string line;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Switching off only clears the flag: the rate stays at 0 until a later commit raises it.
        upr_contact_on_ = on;
        // The zero comes with the flag, not a moment after it.
        if (on) ZeroLocked(&line);
    }
    WriteInfo(line);
}

bool SelfConsumptionControl::GetUprContactState() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return upr_contact_on_;
}

// Only stores the state and does not touch the rate; NotifyBackwardFlow, called afterwards, acts
// on it.
void SelfConsumptionControl::SetBackwardFlowState(std::int32_t state, bool output_control_allowed) {
    std::lock_guard<std::mutex> lock(mutex_);
    backward_flow_state_ = state;
    output_control_allowed_ = output_control_allowed;
}

void SelfConsumptionControl::NotifyBackwardFlow() {
    if (!IsEnabled()) return;
    std::int32_t state = 0;
    bool allowed = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state = backward_flow_state_;
        allowed = output_control_allowed_;
    }
    if (!allowed) {
        LoggerLog::Debug(kTag, "Auto Reb Yes st:" + std::to_string(state));
        // Zero is the one rate CommitLocked accepts while output control is barred. When control
        // is allowed again nothing is restored here, and the normal steps raise the rate.
        SetOutputRate(0.0f);
        SetOutputRateAndRecord(0.0f);
    } else {
        LoggerLog::Debug(kTag, "Auto Reb No st:" + std::to_string(state));
    }
}

void SelfConsumptionControl::SetDeviceCheckFlag(bool flag) { device_check_flag_ = flag; }

bool SelfConsumptionControl::GetDeviceCheckFlag() const { return device_check_flag_; }

// ---- Logging ----

void SelfConsumptionControl::StartLogging(std::shared_ptr<BoardInterface> board,
                                          std::shared_ptr<SelfConsumptionAnalogOutlets> outlets) {
    // Only the analog mode has a loop to start; the digital mode is driven by incoming readings
    // and cycle starts.
    if (!IsAnalogMode()) return;
    if (const auto analog = GetAnalogControl()) analog->StartLogging(std::move(board), std::move(outlets));
}

void SelfConsumptionControl::StopLogging() {
    LoggerLog::Debug(kTag, " StopLogging");
    std::shared_ptr<SelfConsumptionAnalogControl> analog;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        analog = analog_control_;
        if (analog) {
            // Without a time stamp GetAnalogPowerValue answers false, so the last power is not
            // shown as current after the stop. The controller itself stays in place and
            // StartLogging can start it again.
            analog_power_time_.reset();
            analog_power_value_ = 0.0;
        }
    }
    if (analog) analog->StopLogging();
}

// Hands out a shared pointer, so a controller in use stays alive even if UdSCSetting replaces it
// meanwhile. Must not be called with mutex_ held.
std::shared_ptr<SelfConsumptionAnalogControl> SelfConsumptionControl::GetAnalogControl() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return analog_control_;
}

}  // namespace orvf
