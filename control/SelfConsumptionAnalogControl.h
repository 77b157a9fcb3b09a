#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace orvf {

class BoardInterface;
class SelfConsumptionAnalogOutlets;
class SelfConsumptionControl;
class XmlDataChannelList;
class XmlDataDeviceList;
class XmlDataGeneralSelfConsumptionControl;

// The analog self-consumption control: every 100 ms it reads the purchase
// power from the board's analog input and runs a proportional-derivative
// step that moves the output rate so that the purchase power stays at a
// threshold share of the plant capacity, committing the rate to
// SelfConsumptionControl. It holds the output at 0 % while the board reports
// a UPR (reverse power) and reports the UPR's begin and end as the UPR
// contact.
//
// The 100 ms passes run on a thread of its own that sleeps until the next
// deadline of the monotonic Clock (a test moves that clock and the passes
// follow); ticks that passed while a pass ran late are counted into the
// tick counters. The board's callback thread only sets upr_occurred_.
//
// mutex_ guards the settings, the PCS maps and the control state; it is
// never held while calling another class.
class SelfConsumptionAnalogControl {
public:
    // Period of one pass.
    static constexpr std::int64_t kTickMs = 100;
    // The board's analog range in counts; 800 and 4000 are the ends of
    // the power scale.
    static constexpr std::int32_t kBoardMaxCounts = 4095;
    static constexpr std::int32_t kScaleLowCounts = 800;
    static constexpr std::int32_t kScaleHighCounts = 4000;
    // Consecutive ticks back at or above the UPR level that end a UPR.
    static constexpr std::int32_t kUprRecoverTicks = 30;
    // The row of the contact-input status that shows the UPR.
    static constexpr int kUprStatusRow = 9;

    struct SelfConsumptionAnalogPcsInfo {
        virtual ~SelfConsumptionAnalogPcsInfo() = default;
        double capacity_ = 0.0;
        std::uint64_t interval_ms_ = 0;
    };
    struct SelfConsumptionAnalogMeasurementValue {
        virtual ~SelfConsumptionAnalogMeasurementValue() = default;
        double value_kw_ = 0.0;
        std::int64_t time_ms_ = 0;
    };

    // What a test reads of the control state.
    struct Status {
        std::int32_t upr_state = 0;
        std::int32_t upr_recover_cnt = 0;
        std::int32_t upr_pcs_release_cnt = 0;
        std::int32_t pcs_output_cnt = 0;
        std::int32_t limit_over_upper_cnt = 0;
        std::int32_t limit_over_lower_cnt = 0;
        double power_val = 0.0;
        float control_val = 0.0f;
        float control_val_old = 0.0f;
        double control_val_max = 100.0;
        std::int64_t passes = 0;
    };

    SelfConsumptionAnalogControl();
    virtual ~SelfConsumptionAnalogControl();
    SelfConsumptionAnalogControl(const SelfConsumptionAnalogControl&) = delete;
    SelfConsumptionAnalogControl& operator=(const SelfConsumptionAnalogControl&) = delete;

    // Reads the settings and derives the working values; false (with an
    // error line) leaves the controller unusable.
    bool Initialize();
    // Starts the board's analog service and the 100 ms passes.
    void StartLogging(std::shared_ptr<BoardInterface> board, std::shared_ptr<SelfConsumptionAnalogOutlets> outlets);
    // Stops the passes and the board's service; waits for a running pass.
    void StopLogging();
    bool IsRunning() const;

    // The output of a PCS that takes part (measurement "111202").
    void SetMeasurementValue(const std::string& device_id, const std::string& measurement_id, std::int32_t scale,
                             double value, const std::string& unit);
    void ResetControlState();
    // Leaves the wait after a UPR once the PCSs recovered.
    void ResetUprCounter();

    // The UPR level in counts, armed as the board's trigger.
    std::int32_t GetUprValue() const;
    std::int32_t GetBroadcastIntervalMs() const;
    bool IsBroadcast() const;
    std::int32_t GetUprControlBehavior() const;
    void EnableParticularThreshold();
    double GetSlope() const;
    double GetIntercept() const;
    std::int64_t GetPowerValueMax() const;
    std::int64_t GetPowerValueMin() const;
    Status GetStatus() const;
    // Waits until that many passes have run since the creation, or the limit
    // has passed; true when they have.
    bool WaitForPasses(std::int64_t count, std::chrono::milliseconds limit) const;

    // The board's UPR event, on the board's thread.
    void AngifFuncCallback(int value);

private:
    // The daemon settings Initialize reads.
    struct DaemonSettings {
        double dead_ratio = 0.0;
        unsigned int up_ratio = 5;
        double interval_ratio = 2.0;
        std::int32_t release_time = 60;
    };

    // Initialize, step by step.
    static bool HasAnalogSettings(const XmlDataGeneralSelfConsumptionControl& settings);
    static DaemonSettings ReadDaemonSettings();
    bool ReadPowerScaleLocked(const XmlDataGeneralSelfConsumptionControl& settings);
    void ReadControlSettingsLocked(const XmlDataGeneralSelfConsumptionControl& settings);
    void LogSettingsLocked(const DaemonSettings& daemon) const;
    bool ReadPcsListLocked(const XmlDataDeviceList& devices, const XmlDataChannelList* channels, double interval_ratio);
    void DeriveWorkingValuesLocked(const XmlDataGeneralSelfConsumptionControl& settings, const DaemonSettings& daemon);

    void TimerLoop(std::int64_t start_ms);
    void CountPass();
    // What the limits made of one reading.
    struct Limits {
        std::int32_t over = 0;  // ticks outside a limit, 0 inside
        std::int32_t over_max = 0;
        bool upper_at_max = false;
        std::int32_t upper = 0;
        std::int32_t lower = 0;
        double power = 0.0;     // W
        bool may_step = false;  // a control step is due
    };

    // One pass; skipped ticks the timer could not run.
    void ControlCycle(std::int64_t skipped);
    // The pass's work, in the order a pass does it.
    void RunPass(std::int64_t skipped);
    void CountTicks(std::int64_t skipped);
    // False while the board never gave a reading.
    bool ReadBoard(BoardInterface& board, std::int32_t* value);
    Limits ApplyLimits(std::int32_t value);
    void ReportLimit(const Limits& limits, std::int32_t value, SelfConsumptionAnalogOutlets* outlets);
    void StepControl(SelfConsumptionControl& control, SelfConsumptionAnalogOutlets* outlets);
    // Answers whether the rate must be zeroed this tick.
    void CheckUpr(std::int32_t value);
    void NotifyUprContact(bool on);
    // Under mutex_.
    void CalcControlValueLocked();
    double GetCtlValMaxLocked();
    void ResetControlStateLocked();
    bool CalcUprValue();

    mutable std::recursive_mutex mutex_;
    bool particular_threshold_enabled_ = false;
    std::int64_t power_value_max_ = 0;
    std::int64_t power_value_min_ = 0;
    std::int32_t vt1_ = 0;
    std::int32_t vt2_ = 0;
    std::int32_t ct1_ = 0;
    std::int32_t ct2_ = 0;
    std::int32_t threshold_ = 0;
    std::int32_t particular_threshold_ = 0;
    bool use_particular_threshold_ = false;
    std::int32_t hysteresis_ = 0;
    std::int32_t upr_threshold_ = 0;
    double kp_ = 0.0;
    double kd_ = 0.0;
    bool broadcast_ = false;
    std::int32_t broadcast_interval_ = 0;
    std::int32_t upr_control_behavior_ = 0;
    std::int32_t step_ = 0;
    double response_up_ = 0.0;
    double response_down_ = 0.0;
    std::int32_t analog_upper_limit_ = 0;
    std::int32_t analog_lower_limit_ = 0;
    std::int32_t analog_limit_over_time_ = 0;
    std::int32_t limit_over_upper_cnt_ = 0;
    std::int32_t limit_over_lower_cnt_ = 0;
    std::int32_t limit_over_cnt_max_ = 0;
    std::int32_t pcs_output_cnt_ = 0;
    std::int32_t pcs_output_cnt_max_ = 0;
    std::int32_t upr_pcs_release_cnt_ = 0;
    std::int32_t upr_pcs_release_cnt_max_ = 0;
    std::int32_t upr_recover_cnt_ = 0;
    double pcs_capacity_total_ = 0.0;
    double slope_ = 0.0;
    double intercept_ = 0.0;
    double power_val_ = 0.0;
    double power_val_prev_ = 0.0;
    float control_val_ = 0.0f;
    float control_val_old_ = 0.0f;
    std::int32_t upr_value_ = 0;
    double control_val_max_ = 100.0;
    double control_val_max_old_ = 100.0;
    std::int32_t upr_state_ = 0;
    double pcs_setting_cycle_ = 0.0;
    double dead_zone_ = 0.0;
    unsigned int up_ratio_ = 5;
    std::map<std::string, std::shared_ptr<SelfConsumptionAnalogPcsInfo>> pcs_info_map_;
    std::map<std::string, std::shared_ptr<SelfConsumptionAnalogMeasurementValue>> measurement_values_;
    // The last reading the board gave; a failed read keeps it.
    std::int32_t last_value_ = 0;
    bool has_value_ = false;

    // The board's UPR event, from its thread to the timer thread.
    std::atomic<bool> upr_occurred_{false};

    // The timer thread and what it runs against; guarded by timer_mutex_.
    // lifecycle_mutex_ serialises StartLogging and StopLogging.
    std::mutex lifecycle_mutex_;
    mutable std::mutex timer_mutex_;
    std::condition_variable timer_wake_;
    mutable std::condition_variable pass_done_;
    std::int64_t passes_ = 0;
    bool timer_stop_ = false;
    bool running_ = false;
    std::thread timer_thread_;
    int clock_listener_ = -1;
    std::shared_ptr<BoardInterface> board_;
    std::shared_ptr<SelfConsumptionAnalogOutlets> outlets_;
};

}  // namespace orvf
