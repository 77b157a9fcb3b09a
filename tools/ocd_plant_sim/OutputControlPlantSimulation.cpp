/*
 * Runs the real output control code in a closed loop with a model plant, on a simulated clock.
 * MakeScenario supplies schedule, load and fault windows; Loop::SetUp loads the settings and
 * starts the simulated daemon. Then each RunCycle works out generation and export from the rate
 * applied so far, counts the export above the target, feeds the meter and lets the control code
 * decide the next rate. The figures gather in the Summary, which ToJson writes out. Clock,
 * settings and manager are shared by the whole process, so runs must follow one another.
 */
#include "OutputControlPlantSimulation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "PvocdSimulator.h"
#include "control/OutputControlManager.h"
#include "control/OutputControlRs485DeviceManager.h"
#include "database/OCHistoryDatabase.h"
#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/ProcessRunner.h"
#include "foundation/TimeStamp.h"
#include "foundation/XmlNode.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingXmlManager.h"

namespace orvf {

namespace {

using Fault = OutputControlPlantSimulation::Fault;

// Has to agree with the ratedOutput values in PlantSettings. At 100 kW a rate in percent and the
// power it allows in kW are the same number.
constexpr double kRated = 100.0;   // kW, two PCS of 60 and 40
// Matches the solarBatteryPower values 78 and 52 in PlantSettings. Being above the rating, the sun
// can drive the plant to its full 100 kW, so that the rate is what limits it around noon.
constexpr double kPanels = 130.0;  // kW peak
constexpr int kPollEvery = 3;      // cycles between target-power ticks (30 s)
constexpr int kSettleCycles = 40;  // a full ramp of 100 % at 3 % a cycle, and some
constexpr std::int64_t kMonotonicStartMs = 1000000;

struct FaultWindow {
    Fault kind;
    int from;
    int to;
    // The end is exclusive: a window from 1000 to 1001 lasts one cycle.
    bool Contains(int cycle) const { return cycle >= from && cycle < to; }
};

// From that cycle on.
struct LoadStep {
    // Steps have to be in rising order of cycle, because LoadAt takes the last one that has begun.
    int cycle;
    double kw;
};

struct Scenario {
    std::string start;
    int cycles = 0;
    // Minute of the day, rate: the same every day.
    std::vector<std::pair<int, int>> schedule;
    std::vector<LoadStep> load;
    std::vector<FaultWindow> faults;
};

// Minute of the day, so Hm(12, 45) is 765.
int Hm(int hour, int minute = 0) { return hour * 60 + minute; }

const std::vector<std::pair<int, int>> kDaySchedule = {{Hm(5), 100},  {Hm(9), 60},  {Hm(10), 30}, {Hm(11), 10},
                                                       {Hm(12), 50},  {Hm(14), 20}, {Hm(15), 80}, {Hm(17), 100}};

// Four levels, one every `period` cycles.
std::vector<LoadStep> SteppedLoad(int cycles, int period, const std::vector<double>& levels) {
    std::vector<LoadStep> steps;
    for (int cycle = 0, index = 0; cycle < cycles; cycle += period, ++index) {
        // The levels start over when they run out: 1200 cycles with a period of 250 give steps at
        // 0, 250, 500, 750 and 1000, and the fifth takes the first level again.
        steps.push_back({cycle, levels[static_cast<std::size_t>(index) % levels.size()]});
    }
    return steps;
}

// A day of changing targets with each kind of fault once, far enough apart to settle in between.
// At 10 s a cycle the short version runs from 09:50 to 13:10 and the full one from 05:00 to about
// 18:53.
Scenario Day(bool short_version) {
    Scenario s;
    s.start = short_version ? "2024-05-01 09:50:00" : "2024-05-01 05:00:00";
    s.cycles = short_version ? 1200 : 5000;
    s.schedule = kDaySchedule;
    s.load = SteppedLoad(s.cycles, 250, {20.0, 45.0, 6.0, 32.0});
    if (short_version) {
        s.faults = {{Fault::kFrozenMeter, 200, 260},
                    {Fault::kSilentMeter, 500, 600},
                    {Fault::kLostPvocd, 800, 860},
                    {Fault::kNaNReading, 1000, 1001}};
    } else {
        s.faults = {{Fault::kFrozenMeter, 1500, 1560},
                    {Fault::kSilentMeter, 2500, 2600},
                    {Fault::kLostPvocd, 3200, 3300},
                    {Fault::kNaNReading, 4000, 4001}};
    }
    return s;
}

// The meter falls silent with the rate above the target's; the target then
// steps to 0 and the load drops while it stays silent.
Scenario SilentTargetZero(bool short_version) {
    Scenario s;
    if (short_version) {
        s.start = "2024-05-01 11:45:00";
        s.cycles = 400;
        s.schedule = {{Hm(5), 100}, {Hm(10), 30}, {Hm(12), 0}, {Hm(12, 45), 50}, {Hm(17), 100}};
        s.load = {{0, 45.0}, {130, 20.0}, {170, 6.0}, {230, 32.0}, {300, 45.0}};
        // At 10 s a cycle the target reaches 0 at 12:00, cycle 90, and the load falls at 130 and
        // 170, all inside the silent window.
        s.faults = {{Fault::kSilentMeter, 20, 200}};
    } else {
        s.start = "2024-05-01 11:00:00";
        s.cycles = 1500;
        s.schedule = {{Hm(5), 100}, {Hm(10), 30}, {Hm(12), 0}, {Hm(14, 30), 50}, {Hm(17), 100}};
        s.load = {{0, 45.0}, {420, 20.0}, {600, 6.0}, {900, 32.0}, {1200, 45.0}};
        s.faults = {{Fault::kSilentMeter, 240, 1032}};  // 11:40 for 2.2 hours
    }
    return s;
}

// The meter freezes while power is bought after a load step; the load then
// drops behind its back.
Scenario FrozenMeter(bool short_version) {
    Scenario s;
    s.start = "2024-05-01 10:00:00";
    s.schedule = {{Hm(5), 100}, {Hm(9), 30}, {Hm(16), 100}};
    if (short_version) {
        s.cycles = 300;
        s.load = {{0, 20.0}, {50, 45.0}, {100, 6.0}, {200, 32.0}};
        // The freeze begins three cycles after the load rises to 45 kW. At cycle 100 the load
        // falls to 6 kW, but the old reading is repeated until cycle 150.
        s.faults = {{Fault::kFrozenMeter, 53, 150}};
    } else {
        s.cycles = 1000;
        s.load = {{0, 20.0}, {100, 45.0}, {200, 6.0}, {500, 32.0}, {700, 20.0}};
        // The second freeze begins 60 cycles after the last load step, longer than kSettleCycles,
        // so it meets a settled plant and not a ramp.
        s.faults = {{Fault::kFrozenMeter, 103, 400}, {Fault::kFrozenMeter, 760, 900}};
    }
    return s;
}

// A target of 0 for hours: nothing may be sold, whatever the load does.
Scenario TargetZero(bool short_version) {
    Scenario s;
    s.start = "2024-05-01 10:00:00";
    s.schedule = {{Hm(5), 100}, {Hm(10), 0}, {Hm(16), 100}};
    // At 10 s a cycle 2160 cycles are six hours, from 10:00 up to 16:00, when the target is
    // lifted. In the short version 400 cycles with a period of 60 still pass through all six load
    // levels.
    s.cycles = short_version ? 400 : 2160;
    s.load = SteppedLoad(s.cycles, short_version ? 60 : 120, {20.0, 45.0, 6.0, 32.0, 12.3, 50.7});
    return s;
}

// The daemon is lost across a target change: at the freeze count the rate
// goes to 100 % (the daemon's own error rate), and must come back to the
// new target once the daemon answers.
Scenario PvocdOutage(bool short_version) {
    Scenario s;
    s.start = "2024-05-01 11:30:00";
    s.schedule = {{Hm(5), 100}, {Hm(9), 80}, {Hm(12), 50}, {Hm(12, 40), 20}, {Hm(16), 100}};
    if (short_version) {
        s.cycles = 300;
        s.load = {{0, 20.0}, {250, 45.0}};
        // The target change at 12:00 falls on cycle 180, in the middle of the outage, at 10 s a
        // cycle.
        s.faults = {{Fault::kLostPvocd, 150, 210}};
    } else {
        s.cycles = 900;
        s.load = {{0, 20.0}, {400, 45.0}, {700, 6.0}};
        // The second outage holds both the load step at cycle 400 and the target change of 12:40,
        // which is cycle 420.
        s.faults = {{Fault::kLostPvocd, 150, 220}, {Fault::kLostPvocd, 380, 430}};
    }
    return s;
}

// Draws schedule, load and faults from one generator, so a seed gives the same scenario again with
// the same standard library. The draws depend on their order: adding or moving one changes
// everything drawn after it.
Scenario Random(bool short_version, unsigned seed) {
    std::mt19937 random(seed);
    const auto uniform = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    Scenario s;
    s.start = "2024-05-01 05:00:00";
    s.cycles = short_version ? 1500 : 10000;
    static const int kRates[] = {0, 10, 20, 30, 50, 60, 80, 100};
    // One target per hour at a random minute. As each stays within its own hour, the entries
    // remain in time order, which TargetRateAt needs.
    for (int hour = 5; hour <= 18; ++hour) s.schedule.push_back({Hm(hour, uniform(0, 59)), kRates[uniform(0, 7)]});
    s.schedule.push_back({Hm(19), 100});
    for (int cycle = 0; cycle < s.cycles; cycle += uniform(50, 300)) {
        // 0.0 to 60.0 kW in steps of 0.1 kW, the resolution of the meter reading.
        s.load.push_back({cycle, uniform(0, 600) / 10.0});
    }
    // The next window starts 100 to 400 cycles after the end of the last, so windows do not
    // overlap and the 40 settling cycles fit between them.
    for (int cycle = 100 + uniform(0, 200); cycle < s.cycles; cycle += uniform(100, 400)) {
        const Fault kind = static_cast<Fault>(uniform(0, 3));
        int length = 1;
        switch (kind) {
            case Fault::kSilentMeter: length = uniform(5, 300); break;
            case Fault::kFrozenMeter: length = uniform(5, 150); break;
            case Fault::kLostPvocd: length = uniform(10, 120); break;
            case Fault::kNaNReading: length = uniform(1, 3); break;
        }
        // Keeps the window, and so the figures reported for it, within the run.
        const int to = std::min(s.cycles, cycle + length);
        s.faults.push_back({kind, cycle, to});
        cycle = to;
    }
    return s;
}

bool MakeScenario(const OutputControlPlantSimulation::Options& options, Scenario* scenario) {
    const bool brief = options.short_version;
    if (options.scenario == "day") {
        *scenario = Day(brief);
    } else if (options.scenario == "silent-target-zero") {
        *scenario = SilentTargetZero(brief);
    } else if (options.scenario == "frozen-meter") {
        *scenario = FrozenMeter(brief);
    } else if (options.scenario == "target-zero") {
        *scenario = TargetZero(brief);
    } else if (options.scenario == "pvocd-outage") {
        *scenario = PvocdOutage(brief);
    } else if (options.scenario == "random") {
        *scenario = Random(brief, options.seed);
    } else {
        return false;
    }
    // Changes the length alone; load steps and fault windows stay where the scenario put them. In
    // a longer run the last load level simply goes on.
    if (options.cycles > 0) scenario->cycles = options.cycles;
    // Faults are dropped after the scenario is built, so a random run without them keeps the
    // schedule and load of its seed and can be compared with the run that has them.
    if (!options.faults) scenario->faults.clear();
    return true;
}

// Runs the sqlite3 command line tool on the file. A failure gives an empty string, the same as a
// statement without output.
std::string Sql(const std::string& file, const std::string& sql) {
    const ProcessResult result = ProcessRunner::GetInstance()->Run({"/usr/bin/sqlite3", file, sql}, true);
    return result.exit_status == 0 ? result.output : std::string();
}

double ClearSky(double hour) {
    // Besides night, this keeps the sine from going negative, where pow with the exponent 1.3
    // would give NaN.
    if (hour <= 5.5 || hour >= 18.5) return 0.0;
    // Half a sine wave from 05:30 to 18:30, narrowed by the exponent. At 12:00 the sine is 1 and
    // gives the full 130 kW; at 08:45 it is 0.707 and gives about 83 kW.
    return kPanels * std::pow(std::sin(M_PI * (hour - 5.5) / 13.0), 1.3);
}

// The load is that of the last step begun, and 0 before the first one.
double LoadAt(const Scenario& scenario, int cycle) {
    double kw = 0.0;
    for (const LoadStep& step : scenario.load) {
        if (step.cycle <= cycle) kw = step.kw;
    }
    return kw;
}

// The schedule laid out over the days of the run, as epoch seconds.
std::vector<std::pair<std::int64_t, int>> ScheduleEntries(const Scenario& scenario, std::int64_t first_day,
                                                          int days) {
    std::vector<std::pair<std::int64_t, int>> entries;
    // The day before is included so that a time ahead of the first entry of the first day still
    // finds the target left from the previous evening.
    for (int day = -1; day <= days; ++day) {
        for (const auto& step : scenario.schedule) {
            entries.push_back({first_day + day * 86400LL + step.first * 60LL, step.second});
        }
    }
    return entries;
}

// The last entry not later than now wins, so the entries have to be in time order. Without one the
// target is 100, no limit.
int TargetRateAt(const std::vector<std::pair<std::int64_t, int>>& entries, std::int64_t now) {
    int rate = 100;
    for (const auto& entry : entries) {
        if (entry.first <= now) rate = entry.second;
    }
    return rate;
}

// The smallest settings that let the manager enable output control, with the meter's reception
// interval set to the length of a cycle. The ratings and the meter's number 11 are used again in
// kRated, kPanels and FeedMeter and have to change together.
std::string PlantSettings(int seconds_per_cycle) {
    // The purchase meter (device 11) is polled on channel 1 once a cycle.
    return "<logger loggerId=\"L1\" plantId=\"P1\" serial=\"S1\"><general>"
           "<outputControlPlantId>OC-SIM</outputControlPlantId><outputControlStandAlone>0</outputControlStandAlone>"
           "<outputScheduleInformationServerUrl>https://schedule.example/api</outputScheduleInformationServerUrl>"
           "<electricitySalesType>1</electricitySalesType><outputControlElectricityMeter>11"
           "</outputControlElectricityMeter><facilityCertifiedCapacity>100</facilityCertifiedCapacity></general>"
           "<deviceList><pcsList>"
           "<pcs pcsName=\"PCS-1\"><pcsGeneral><ratedOutput>60</ratedOutput><solarBatteryPower>78</solarBatteryPower>"
           "</pcsGeneral></pcs>"
           "<pcs pcsName=\"PCS-2\"><pcsGeneral><ratedOutput>40</ratedOutput><solarBatteryPower>52</solarBatteryPower>"
           "</pcsGeneral></pcs></pcsList></deviceList><channelList maxDeviceId=\"31\">"
           "<channel no=\"1\"><baudRate>3</baudRate><receptionInterval>" +
           std::to_string(seconds_per_cycle) +
           "</receptionInterval><addressList><address no=\"11\"><deviceId>11</deviceId><type>ElectricityMeter</type>"
           "</address></addressList></channel></channelList></logger>";
}

// One cycle's export above the target, into a class's count and maximum.
void NoteOver(double over, int* over_cycles, double* max_over) {
    // The small margin keeps rounding in the floating-point subtraction from counting as an
    // excess.
    if (over <= 1e-9) return;
    ++*over_cycles;
    *max_over = std::max(*max_over, over);
}

// A JSON object written field by field.
class JsonObject {
public:
    // The text goes between the quotes unchanged, so it must hold no quotes or backslashes. Pass a
    // std::string: a plain character pointer would convert to bool and pick that overload.
    JsonObject& Add(const char* name, const std::string& text) { return Raw(name, "\"" + text + "\""); }
    JsonObject& Add(const char* name, long long value) { return Raw(name, std::to_string(value)); }
    JsonObject& Add(const char* name, int value) { return Raw(name, std::to_string(value)); }
    JsonObject& Add(const char* name, bool value) { return Raw(name, value ? "true" : "false"); }
    JsonObject& Add(const char* name, double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", value);
        return Raw(name, text);
    }
    // Takes a value that is already JSON, such as the list of faults, and puts a comma before it
    // unless it is the first field. Adding from 20 and to 200 gives {"from": 20, "to": 200}.
    JsonObject& Raw(const char* name, const std::string& json) {
        text_ += (text_.empty() ? "\"" : ", \"") + std::string(name) + "\": " + json;
        return *this;
    }
    std::string Text() const { return "{" + text_ + "}"; }

private:
    std::string text_;
};

}  // namespace

// A name added here has to be handled in MakeScenario as well, or Run will refuse it.
const std::vector<std::string>& OutputControlPlantSimulation::ScenarioNames() {
    static const std::vector<std::string> names = {"day",         "silent-target-zero", "frozen-meter",
                                                   "target-zero", "pvocd-outage",       "random"};
    return names;
}

const char* OutputControlPlantSimulation::FaultName(Fault fault) {
    switch (fault) {
        case Fault::kSilentMeter: return "silent-meter";
        case Fault::kFrozenMeter: return "frozen-meter";
        case Fault::kLostPvocd: return "lost-pvocd";
        case Fault::kNaNReading: return "nan-reading";
    }
    return "?";
}

std::string OutputControlPlantSimulation::FaultFigures::ToJson() const {
    return JsonObject()
        .Add("fault", std::string(FaultName(kind)))
        .Add("from", from)
        .Add("to", to)
        .Add("rate_at_start", rate_at_start)
        .Add("max_over_during_kw", max_over_during_kw)
        .Add("cycles_over_during", cycles_over_during)
        .Add("max_over_after_kw", max_over_after_kw)
        .Add("cycles_over_after", cycles_over_after)
        .Add("step_down_cycles", step_down_cycles)
        .Text();
}

std::string OutputControlPlantSimulation::Summary::ToJson() const {
    std::string fault_list;
    // The elements are finished JSON objects, so they are joined as they are and added with Raw;
    // Add would put them in quotes.
    for (const FaultFigures& fault : faults) fault_list += (fault_list.empty() ? "" : ", ") + fault.ToJson();
    return JsonObject()
        .Add("scenario", scenario)
        .Add("cycles", cycles)
        .Add("rate_min", rate_min)
        .Add("rate_max", rate_max)
        .Add("rate_always_valid", rate_always_valid)
        .Add("max_export_over_target_kw", max_export_over_target)
        .Add("cycles_over_target", cycles_over_target)
        .Add("longest_over_target_run", longest_over_target_run)
        .Add("fault_cycles", fault_cycles)
        .Add("fault_cycles_over_target", fault_cycles_over_target)
        .Add("fault_max_export_over_target_kw", fault_max_export_over_target)
        .Add("after_fault_cycles", after_fault_cycles)
        .Add("after_fault_cycles_over_target", after_fault_cycles_over_target)
        .Add("after_fault_max_export_over_target_kw", after_fault_max_export_over_target)
        .Add("transient_cycles", transient_cycles)
        .Add("transient_cycles_over_target", transient_cycles_over_target)
        .Add("transient_max_export_over_target_kw", transient_max_export_over_target)
        .Add("settled_cycles", settled_cycles)
        .Add("settled_cycles_over_target", settled_cycles_over_target)
        .Add("settled_max_export_over_target_kw", settled_max_export_over_target)
        .Add("settled_rate_changes", settled_rate_changes)
        .Add("energy_exported_kwh", energy_exported_kwh)
        .Add("energy_over_target_kwh", energy_over_target_kwh)
        .Add("energy_curtailed_kwh", energy_curtailed_kwh)
        .Add("rate_changes", rate_changes)
        .Add("history_rows", static_cast<long long>(history_rows))
        .Add("pvocd_exchanges", exchanges)
        .Raw("faults", "[" + fault_list + "]")
        .Text();
}

namespace {

// The loop's state between cycles.
class Loop {
public:
    // Options and scenario are held by reference and the summary by pointer, so all three have to
    // outlive the loop.
    Loop(const OutputControlPlantSimulation::Options& options, const Scenario& scenario,
         OutputControlPlantSimulation::Summary* summary)
        : options_(options), scenario_(scenario), summary_(summary) {}

    bool SetUp(std::string* error);
    void RunCycle(int cycle);
    void TearDown();

private:
    void SetClocks(int cycle);
    // The fault in force at the cycle, or the one whose settling the cycle
    // is in (*after); -1 for none.
    int FaultAt(int cycle, bool* after) const;
    bool InFault(Fault kind, int cycle) const;
    // Counts the cycle's export above the target into its class; true when
    // the cycle is settled.
    bool Account(int cycle, double over, int* fault, bool after);
    void FeedMeter(int cycle, double purchase);
    void ControlPass(int cycle, int fault, bool during, bool settled);

    const OutputControlPlantSimulation::Options& options_;
    const Scenario& scenario_;
    OutputControlPlantSimulation::Summary* summary_;
    std::unique_ptr<TimeStamp> start_;
    // Midnight of the start day in epoch seconds; the schedule and the hour of the sun are both
    // counted from it.
    std::int64_t day_ = 0;
    std::vector<std::pair<std::int64_t, int>> entries_;
    std::unique_ptr<pvocd_sim::PvocdSimulator> pvocd_;
    std::shared_ptr<OutputControlRs485DeviceManager> device_;
    OutputControlManager* manager_ = nullptr;
    // The rate in percent that the plant runs at. ControlPass changes it after the cycle's power
    // has been worked out, so a new rate acts from the next cycle.
    int applied_ = 100;
    // The cycle in which target or load last changed; Account measures the transient from here.
    int last_disturbance_ = 0;
    // Like the negative load below, a value that cannot occur, so the first cycle counts as a
    // change and the run starts in a transient.
    int last_target_rate_ = -1;
    double last_load_ = -1.0;
    // The last good reading in 0.1 kW, repeated while the meter is frozen.
    double frozen_value_ = 0.0;
    bool pvocd_running_ = true;
    int over_run_ = 0;
};

// Both clocks are computed from the cycle number and move together, so no error adds up. The wall
// clock counts in microseconds: at 10 s a cycle, cycle 3 is 30,000,000 µs after the start, with
// the monotonic clock at 1,030,000 ms.
void Loop::SetClocks(int cycle) {
    const std::int64_t period_ms = static_cast<std::int64_t>(options_.seconds_per_cycle) * 1000;
    Clock::Set(start_->GetTimestamp() + static_cast<Poco::Timestamp::TimeDiff>(cycle) * period_ms * 1000);
    Clock::SetMonotonicMs(kMonotonicStartMs + cycle * period_ms);
}

// The order matters: the clock is set before other code reads it, the settings are loaded before
// the manager takes them over, and the schedule file is written before the simulated daemon starts
// on it. After a failure TearDown still has to run.
bool Loop::SetUp(std::string* error) {
    start_ = TimeStamp::ParseDateTime(scenario_.start);
    if (!start_) {
        *error = "start time unreadable";
        return false;
    }
    SetClocks(0);
    LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
    settings->SetValue("LogLevel", "3");
    if (!SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(
            XmlNode::ParseString(PlantSettings(options_.seconds_per_cycle)))) {
        *error = "plant settings not loaded";
        return false;
    }
    manager_ = OutputControlManager::GetInstance();
    manager_->UpdateOutputControlSetting();
    if (!manager_->IsOutputControlEnabled()) {
        *error = "output control not enabled";
        return false;
    }

    // The daemon's schedule file.
    const std::string folder = FileUtil::GetInstance()->GetOutputControlDbDirPath();
    FileUtil::CreateDirectory(folder, true);
    const std::string schedule_file = folder + "/output_control_schedule.db";
    // The integer division drops the time of day and leaves midnight.
    day_ = start_->GetTimestamp().epochTime() / 86400 * 86400;
    // The product is computed in 64 bits, since a long run could overflow an int. 10000 cycles of
    // 10 s are 100000 s, which gives 1 + 1 = 2 days.
    const int days =
        static_cast<int>(scenario_.cycles * static_cast<std::int64_t>(options_.seconds_per_cycle) / 86400) + 1;
    entries_ = ScheduleEntries(scenario_, day_, days);
    std::string inserts = "CREATE TABLE output_control_schedule (time INTEGER PRIMARY KEY, controlRate INTEGER, "
                          "sent BOOLEAN DEFAULT 0);";
    for (const auto& entry : entries_) {
        // The time is the primary key. Of two entries for the same moment the later one replaces
        // the earlier, just as TargetRateAt picks the last.
        inserts += "INSERT OR REPLACE INTO output_control_schedule VALUES (" + std::to_string(entry.first) + ", " +
                   std::to_string(entry.second) + ", 0);";
    }
    Sql(schedule_file, inserts);

    pvocd_sim::PvocdSimulator::Options sim_options;
    // The path comes from the same settings object as the rest of the configuration, and its
    // folder has to exist before the socket can be created there.
    sim_options.socket_path = FileUtil::Rooted(settings->GetOutputControlSocketPath());
    sim_options.schedule_db = schedule_file;
    FileUtil::CreateDirectory(FileUtil::GetParentPath(sim_options.socket_path), true);
    pvocd_ = std::make_unique<pvocd_sim::PvocdSimulator>(sim_options);
    // Puts the simulated daemon on the simulated clock. On real time it would look up the schedule
    // for today and not for the day of the scenario.
    pvocd_->SetNow([] { return static_cast<std::int64_t>(Clock::Now().epochTime()); });
    if (!pvocd_->Start()) {
        *error = "simulated pvocd did not start";
        return false;
    }
    manager_->SetExchangeTimeoutsForTest(std::chrono::milliseconds(2000), std::chrono::milliseconds(2000));
    // An interval of a day leaves the polling to RunCycle, which calls TargetPowerPolling at fixed
    // cycles. It is set before the device is created and started.
    OutputControlRs485DeviceManager::SetPollingIntervalForTest(24L * 3600 * 1000);
    device_ = std::make_shared<OutputControlRs485DeviceManager>();
    device_->StartLogging();
    // One entry per window in the same order, so that an index from FaultAt fits both lists.
    for (const FaultWindow& window : scenario_.faults) {
        OutputControlPlantSimulation::FaultFigures figures;
        figures.kind = window.kind;
        figures.from = window.from;
        figures.to = window.to;
        summary_->faults.push_back(figures);
    }
    return true;
}

// For a window from 200 to 260, cycles 200 to 260 count as during the fault and 261 to 300 as
// settling after it; from 301 on the result is -1. Cycle 260 belongs to the fault here although
// InFault already says no.
int Loop::FaultAt(int cycle, bool* after) const {
    int found = -1;
    for (std::size_t index = 0; index < scenario_.faults.size(); ++index) {
        const FaultWindow& window = scenario_.faults[index];
        // The cycle the fault ends in still runs on the rate decided
        // during it: the first decision on the returned reading comes
        // after its measurement.
        if (cycle >= window.from && cycle <= window.to) {
            *after = false;
            return static_cast<int>(index);
        }
        // The search goes on after a match, so a fault in force comes before one that is settling,
        // and of several settling ones the later in the list is taken.
        if (cycle > window.to && cycle <= window.to + kSettleCycles) found = static_cast<int>(index);
    }
    *after = found >= 0;
    return found;
}

bool Loop::InFault(Fault kind, int cycle) const {
    for (const FaultWindow& window : scenario_.faults) {
        if (window.kind == kind && window.Contains(cycle)) return true;
    }
    return false;
}

// Puts the cycle into exactly one class, tried in this order: during a fault, after a fault,
// transient, settled. The totals at the top count it whatever its class. It may set *fault_index
// to -1, and the caller passes that changed value on to ControlPass.
bool Loop::Account(int cycle, double over, int* fault_index, bool after) {
    int& fault = *fault_index;
    OutputControlPlantSimulation::Summary& s = *summary_;
    if (over > 1e-9) {
        s.cycles_over_target++;
        s.max_export_over_target = std::max(s.max_export_over_target, over);
    }
    if (over > 1e-9) {
        // A run of cycles over the target goes on across the borders between classes; a single
        // cycle within the target ends it.
        s.longest_over_target_run = std::max(s.longest_over_target_run, ++over_run_);
    } else {
        over_run_ = 0;
    }
    // A step of the target or the load after the fault's end starts a
    // transient of its own.
    if (fault >= 0 && after && last_disturbance_ > scenario_.faults[static_cast<std::size_t>(fault)].to) fault = -1;
    if (fault >= 0) {
        OutputControlPlantSimulation::FaultFigures& figures = s.faults[static_cast<std::size_t>(fault)];
        if (!after) {
            // The control pass of this cycle is still to come, so this is the rate the plant had
            // when the fault struck.
            if (cycle == figures.from) figures.rate_at_start = applied_;
            s.fault_cycles++;
            NoteOver(over, &s.fault_cycles_over_target, &s.fault_max_export_over_target);
            NoteOver(over, &figures.cycles_over_during, &figures.max_over_during_kw);
        } else {
            s.after_fault_cycles++;
            NoteOver(over, &s.after_fault_cycles_over_target, &s.after_fault_max_export_over_target);
            NoteOver(over, &figures.cycles_over_after, &figures.max_over_after_kw);
        }
        return false;
    }
    // The cycle of the change is included: after a step at 250, cycles 250 to 289 are transient
    // and 290 is the first settled one.
    if (cycle - last_disturbance_ < kSettleCycles) {
        s.transient_cycles++;
        NoteOver(over, &s.transient_cycles_over_target, &s.transient_max_export_over_target);
        return false;
    }
    s.settled_cycles++;
    NoteOver(over, &s.settled_cycles_over_target, &s.settled_max_export_over_target);
    return true;
}

// Hands the manager the reading that the fault in force allows. A silent meter sends nothing at
// all, so the manager is left with what it got before.
void Loop::FeedMeter(int cycle, double purchase) {
    // Scale factor 1: the reading is in 0.1 kW.
    if (InFault(Fault::kNaNReading, cycle)) {
        manager_->SetMeterValue("1101", "01", "601202", std::numeric_limits<double>::quiet_NaN(), 1, 11);
    } else if (InFault(Fault::kFrozenMeter, cycle)) {
        manager_->SetMeterValue("1101", "01", "601202", frozen_value_, 1, 11);
    } else if (!InFault(Fault::kSilentMeter, cycle)) {
        // Rounded to the meter's resolution: a purchase of -12.34 kW, which is a sale, becomes
        // -123. Storing it just on good cycles is what makes a frozen meter repeat the reading
        // from before the fault.
        frozen_value_ = std::round(purchase * 10.0);
        manager_->SetMeterValue("1101", "01", "601202", frozen_value_, 1, 11);
    }
}

// Lets the device run the control step, then reads the resulting rate back from the manager and
// applies it to the model plant.
void Loop::ControlPass(int cycle, int fault, bool during, bool settled) {
    device_->ProcOutputControl();
    // In these states the plant keeps the rate it has, and nothing is counted as a change.
    if (!manager_->IsOutputControllable() || manager_->IsIGOControlCondition()) return;
    const int rate = manager_->GetCurrentControlRate("0101");
    if (rate == applied_) return;
    if (fault >= 0 && during) {
        OutputControlPlantSimulation::FaultFigures& figures = summary_->faults[static_cast<std::size_t>(fault)];
        // Keeps the first reduction during the fault, counted from 1: for a fault from cycle 200 a
        // cut in cycle 202 gives 3. The value stays negative if the rate was not lowered.
        if (rate < applied_ && figures.step_down_cycles < 0) figures.step_down_cycles = cycle - figures.from + 1;
    }
    if (settled) summary_->settled_rate_changes++;
    // The manager is told the rate the plant now runs at, so that its next decision starts from
    // there.
    manager_->UpdateOutputRate(rate);
    applied_ = rate;
    summary_->rate_changes++;
}

// Measurement comes before control, as in a real plant: the power of this cycle follows from the
// rate of the pass before, and the meter shows that power to the decision made now.
void Loop::RunCycle(int cycle) {
    SetClocks(cycle);
    const std::int64_t now = Clock::Now().epochTime();
    const double hour = std::fmod(static_cast<double>(now - day_) / 3600.0, 24.0);
    const bool lost = InFault(Fault::kLostPvocd, cycle);
    // The simulated daemon is stopped and started at the edges of an outage alone; pvocd_running_
    // remembers its state between cycles.
    if (lost && pvocd_running_) pvocd_->Stop();
    if (!lost && !pvocd_running_) pvocd_->Start();
    pvocd_running_ = !lost;

    // The plant as the meter sees it before this pass.
    const double available = ClearSky(hour);
    // The sun or the rate limits the output, whichever is lower. At noon with a rate of 30 the
    // plant gives 30 kW; with a load of 20 kW the purchase is -10, so 10 kW are sold.
    const double pcs = std::min(available, applied_ / 100.0 * kRated);
    const double load = LoadAt(scenario_, cycle);
    const double purchase = load - pcs;
    const int target_rate = TargetRateAt(entries_, now);
    const double target_power = target_rate / 100.0 * kRated;
    // Comparing the loads exactly is fine here, since an unchanged load is the same stored number
    // and not a new calculation.
    if (target_rate != last_target_rate_ || load != last_load_) last_disturbance_ = cycle;
    last_target_rate_ = target_rate;
    last_load_ = load;

    const double exported = std::max(0.0, -purchase);
    // The target limits the export, not the output: at 80 kW output, 20 kW load and a target of
    // 50, 60 kW are sold and 10 of them are over.
    const double over = std::max(0.0, exported - target_power);
    const double hours = options_.seconds_per_cycle / 3600.0;
    summary_->energy_exported_kwh += exported * hours;
    summary_->energy_over_target_kwh += over * hours;
    // Also counts what is lost to the rating: at noon 30 of the 130 kW are unused even at a rate
    // of 100.
    summary_->energy_curtailed_kwh += (available - pcs) * hours;
    bool after = false;
    int fault = FaultAt(cycle, &after);
    // Has to come before ControlPass, because the export was caused by the old rate and because it
    // may clear the fault index used there.
    const bool settled = Account(cycle, over, &fault, after);

    FeedMeter(cycle, purchase);
    // Comes after the meter value and before the control step, so on cycles 0, 3, 6 and so on the
    // decision can use the fresh target.
    if (cycle % kPollEvery == 0) device_->TargetPowerPolling();
    ControlPass(cycle, fault, !after, settled);
    // Taken after the pass, so a rate decided in the last cycle is included.
    summary_->rate_min = std::min(summary_->rate_min, applied_);
    summary_->rate_max = std::max(summary_->rate_max, applied_);
    if (applied_ < 0 || applied_ > 100) summary_->rate_always_valid = false;
    summary_->cycles++;
}

// Also runs after a failed SetUp, so device and simulated daemon may be missing. The device stops
// first, while its peer is still there, and the request count is read before the simulated daemon
// is stopped.
void Loop::TearDown() {
    if (device_) device_->StopLogging();
    if (pvocd_) {
        summary_->exchanges = static_cast<int>(pvocd_->RequestCount());
        pvocd_->Stop();
    }
    // Ends the simulated monotonic time, which would otherwise stand still for code that runs
    // later in the process.
    Clock::ResetMonotonic();
    OCHistoryDatabase::RowList rows;
    OCHistoryDatabase::GetInstance()->SelectOutputControlHistory(rows);
    summary_->history_rows = static_cast<std::int64_t>(rows.size());
}

}  // namespace

bool OutputControlPlantSimulation::Run(const Options& options, Summary* summary, std::string* error) {
    *summary = Summary();
    summary->scenario = options.scenario;
    Scenario scenario;
    // An unknown name is refused before the clock, the settings or the files are touched.
    if (!MakeScenario(options, &scenario)) {
        *error = "unknown scenario: " + options.scenario;
        return false;
    }
    Loop loop(options, scenario, summary);
    const bool ready = loop.SetUp(error);
    if (ready) {
        for (int cycle = 0; cycle < scenario.cycles; ++cycle) loop.RunCycle(cycle);
    }
    // Called whether or not the setup succeeded, so that a half-finished start is undone as well.
    // The figures are complete only after it, since it fills in the exchanges and the history
    // rows.
    loop.TearDown();
    return ready;
}

}  // namespace orvf
