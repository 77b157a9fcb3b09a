#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/OutputControlMessage.h"
#include "control/PurchaseMeterWatch.h"
#include "foundation/Singleton.h"

namespace orvf {

class ByteDataHolder;
class Channel;

// Turns the target powers of the output-control daemon into the output rate,
// in whole percent, that the RS-485 device control applies to every PCS. It
// keeps the plant's output-control settings and capacities, the current and
// the next target as last received, the latest purchase-meter power, the
// rate last decided and the count of failed daemon exchanges; records every
// change of the applied rate in the output-control history; and offers one
// operation per request to the daemon, each run on its one-worker channel.
//
// The rate handed out is always 0 to 100: a target beyond the plant's
// capacity, or negative, is clamped after the arithmetic. A number that is no
// number (a target power, a meter value, a capacity text) never reaches an
// integer: a target counts as a daemon error, a meter value is ignored, a
// capacity reads 0. The target in force decides: a next target that failed
// or has no time leaves the current one in force, and before both start
// times the current power applies.
//
// A plant that sells its surplus only raises on the purchase meter, and
// never by more than the power bought (a raise never turns purchase into
// export); a lowering step is at least the export above the target, and
// when that export stays the next step is the target's own rate. A meter
// that falls silent (no fresh value for PurchaseMeterWatch::kSilentCycles
// of its channel's polling cycles) or freezes takes the rate one lowering
// step a cycle down to the rate the target allows without a meter; it climbs
// again only on fresh values.
//
// One mutex guards the members. It is never held while waiting for the
// daemon, reading the settings managers or writing the history; a second
// one keeps each history record (look at the newest row, insert) whole.
class OutputControlManager {
public:
    static constexpr std::int32_t kStatusInForce = 0;
    static constexpr std::int32_t kStatusNoReply = 1;
    static constexpr std::int32_t kStatusScheduleStop1 = 4;
    static constexpr std::int32_t kStatusScheduleStop2 = 5;
    static constexpr std::int32_t kStatusClock = 10;
    static constexpr std::int32_t kStatusNoLimit = 11;
    // Beyond any plant in any unit: a target or meter power past it is a
    // broken number, not a measurement.
    static constexpr double kAbsurdPower = 1.0e9;
    // A capacity text of the PCS list in kW; empty, not a number or absurd
    // reads as 0 (logged with the element name).
    static double ReadCapacity(const std::string& name, const std::string& text);

    virtual ~OutputControlManager();

    static OutputControlManager* GetInstance();
    static void ResetInstanceForTest();

    // ---- Rate and state ----
    std::int32_t GetCurrentControlRate(const std::string& device_id);
    double GetCurrentTargetPower();
    std::int32_t CalcOutputControlRate(double power);
    double CalcOutputControlPower(std::int32_t rate);
    std::int32_t CalcOutputControlFitRate(std::int32_t current_rate, double target_power, double meter_power);
    bool IsValidTime();
    bool IsPvocdCommunication();
    bool IsPvocdScheduleError();
    bool IsNeedOutput();
    bool IsOutputControlEnabled() const;
    double GetEquipmentCapacity() const;
    std::int32_t GetCurrentRate() const;
    bool HasPlantId();
    bool IsOutputControllable();
    bool IsIGOControlCondition();
    void SetCurrentTarget(const std::string& time, std::int32_t status, double power);
    void SetNextTarget(const std::string& time, std::int32_t status, double power);
    void SetMeterValue(const std::string& physical_id, const std::string& branch_no, const std::string& value_id,
                       double value, std::int32_t scale_factor, std::int32_t device_number);
    void UpdateOutputRate(std::int32_t rate);
    void UpdateOutputControlSetting();
    // Logging starts: the purchase meter's silence counts from now.
    void ResetMeterWatch();
    void SetPvocdErrorCount();
    void ResetPvocdErrorCount();
    std::int32_t GetPvocdErrorCount() const;
    void SetScheduleUpdated();
    bool TakeScheduleUpdated();
    void SetFacilityCertifiedCapacity(const std::string& capacity);
    // The certified capacity of the settings; false when they give none.
    bool GetFacilityCertifiedCapacity(double* capacity) const;
    void LoadRateSteps();

    // ---- Requests to the daemon; empty when no reply came ----
    std::shared_ptr<ResponseUpdateOutputControlSchedule_> UpdateOutputControlSchedule();
    std::shared_ptr<ResponseCheckPlantId_> CheckPlantId(const std::string& plant_id, const std::string& server_url);
    std::shared_ptr<ResponseUpdateFixedSchedule_> UpdateFixedSchedule(const std::string& path, bool overwrite);
    std::shared_ptr<ResponseChangeSettingNotify_> ChangeSettingNotify();
    std::shared_ptr<ResponseCurrentTargetPower_> RequestCurrentTargetPower(double certified_capacity);
    std::shared_ptr<ResponseNextTargetPower_> RequestNextTargetPower(double certified_capacity);
    std::shared_ptr<ResponseFlushLog_> FlushLog();

    // One exchange on the channel: the reply record's bytes, or empty. Never
    // called from the channel's worker.
    std::shared_ptr<ByteDataHolder> SendCommand(const char* data, int length);
    // The logger stops: the channel's worker ends and is joined (the
    // exchanges were cut before, OutputControlAccessRequest::CutExchanges);
    // a later exchange answers empty at once.
    void StopExchanges();

    // The polling cycle the purchase meter's silence is counted in: its
    // channel's reception interval, at least 10 s (also when the settings do
    // not place the meter on a channel); a meter that keeps a slower pace
    // stretches it to the gap between its readings.
    std::int64_t GetMeterCycleMs() const;

    // Shorter socket time-outs for the tests of a silent daemon.
    void SetExchangeTimeoutsForTest(std::chrono::milliseconds send, std::chrono::milliseconds receive);

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    struct Target {
        std::string time = "20200101000000";
        bool time_given = false;  // a time text that reads as a time came
        double power = 0.0;
        std::int32_t status = kStatusNoReply;
    };

    OutputControlManager();

    std::shared_ptr<ByteDataHolder> Send(const OutputControlMessage::Bytes& request);
    void SetTarget(Target& target, const char* what, const std::string& time, std::int32_t status, double power);
    // The status the decisions read for the next target: its own when it is
    // a usable answer, else the current one's.
    std::int32_t NextStatusLocked() const;
    bool IsPvocdScheduleErrorLocked() const;
    bool IsPvocdCommunicationLocked() const;
    bool IsNeedOutputLocked() const;
    double GetCurrentTargetPowerLocked() const;
    std::int32_t CalcOutputControlRateLocked(double power) const;
    double CalcOutputControlPowerLocked(std::int32_t rate) const;
    std::int32_t CalcOutputControlFitRateLocked(std::int32_t current_rate, double target_power,
                                                double meter_power) const;
    // A line for the log, written once the lock is released.
    struct MeterLine {
        bool warning;
        std::string text;
    };
    // The surplus rate of one decision.
    std::int32_t DecideSurplusRateLocked(double target_power, std::int64_t now_ms, std::vector<MeterLine>* lines);
    // The rate the target allows without a meter, within 0..100.
    std::int32_t TargetRateLocked(double target_power) const;
    // One lowering step towards the rate the target allows without a meter;
    // never a rise.
    std::int32_t StaleStepLocked(double target_power) const;
    bool IsMeterSilentLocked(std::int64_t now_ms) const;

    mutable std::mutex mutex_;
    // Guards channel_ against StopExchanges.
    std::mutex channel_mutex_;
    // The PCSs of several channels record the same change of rate in the
    // same second, and the history takes one row per second: the second
    // record must see the first one's row.
    std::mutex history_mutex_;
    std::unique_ptr<Channel> channel_;
    std::chrono::milliseconds send_timeout_;
    std::chrono::milliseconds receive_timeout_;

    std::int32_t current_rate_ = 100;
    bool schedule_updated_ = false;
    std::int32_t raise_rate_ = 3;
    std::int32_t lowering_rate_ = 3;
    bool enabled_ = false;
    double meter_power_ = 0.0;
    bool meter_power_fresh_ = true;
    double equipment_capacity_ = 0.0;
    double rated_output_total_ = 0.0;
    std::string plant_id_;
    bool is_stand_alone_ = false;
    std::string server_url_;
    double facility_certified_capacity_ = 0.0;
    bool facility_certified_capacity_given_ = false;
    bool electricity_sales_type_ = false;
    std::int32_t electricity_meter_id_ = 0;
    Target current_;
    Target next_;
    const std::int32_t clock_error_rate_ = 0;
    const std::int32_t schedule_error_rate_ = 0;
    const std::int32_t pvocd_error_rate_ = 100;
    const std::int32_t no_control_rate_ = 100;
    std::int32_t pvocd_error_count_ = 0;

    // The purchase meter's health (surplus selling only).
    PurchaseMeterWatch meter_watch_;
    double meter_raw_ = 0.0;                // the reading before scaling
    std::int64_t meter_cycle_ms_ = 10000;   // from the settings
    std::int64_t meter_gap_ms_ = 0;         // between the last two timely readings
    std::int64_t last_meter_ms_ = 0;        // monotonic time of the last reading
    bool meter_clock_started_ = false;
    std::int64_t last_stale_step_ms_ = 0;
    bool meter_silent_ = false;             // the silence was reported
    bool excess_lowered_ = false;           // the last reading sold above the target
};

}  // namespace orvf
