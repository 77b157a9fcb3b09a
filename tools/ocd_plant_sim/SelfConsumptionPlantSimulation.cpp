/*
 * Closes a loop between a simulated solar plant and the real self-consumption control. Run sets
 * the clock, picks a load and fault profile and hands it to the digital loop (10 s cycles, two
 * purchase meters) or the analog loop (0.1 s cycles, a simulated board). In both, a cycle reads
 * the rate the control holds, derives the PCS output and the purchase from it, and feeds the
 * purchase back, so a reading acts on the plant one cycle later. The accounting helpers add up the
 * Summary. The control, the settings and the clock are process-wide, so runs must follow one
 * another.
 */
#include "SelfConsumptionPlantSimulation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "SimulatedBoard.h"
#include "control/SelfConsumptionAnalogControl.h"
#include "control/SelfConsumptionAnalogOutlets.h"
#include "control/SelfConsumptionControl.h"
#include "core/OrvalenLoggerStateManager.h"
#include "foundation/Clock.h"
#include "foundation/TimeStamp.h"
#include "foundation/XmlNode.h"
#include "platform/BoardInterface.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingXmlManager.h"

namespace orvf {

namespace {

// Has to equal the sum of the ratedOutput values in Element, because the loops turn a rate into kW
// with it.
constexpr double kRated = 100.0;  // kW, two PCS of 50
// In cycles of 10 s, so a disturbance keeps the following 500 s out of the settled figures.
constexpr int kDigitalSettle = 50;  // a full ramp at 2 % a cycle
constexpr int kAnalogSettle = 150;  // 15 s: a ramp at 10 kW/s and the approach

// What happens to the plant in a scenario.
struct Profile {
    // Must be in ascending cycle order, since LoadAt lets the last entry that has begun win.
    std::vector<std::pair<int, double>> load;  // from that cycle on, kW
    // With -1 and a length of 0 the trip range is empty, so no cycle counts as tripped.
    int trip_from = -1;                         // digital: the UPR contact trips
    int trip_length = 0;
    // The range excludes frozen_to; -1 for both means no freeze.
    int frozen_from = -1;                       // digital: the meters freeze
    int frozen_to = -1;
    // Equal ends mean no cloud, as cloud_to is the first cycle with full sun again.
    int cloud_from = 0;                         // the sun gives 30 kW instead of 90
    int cloud_to = 0;
};

// Load levels in kW, a level every `period` cycles.
std::vector<std::pair<int, double>> SteppedLoad(int cycles, int period) {
    // With a period of 150 the load is 20 kW from cycle 0, 45 from 150, 6 from 300, 32 from 450
    // and 20 again from 600. The period must be above 0, or the loop would never advance.
    static const double kLevels[] = {20.0, 45.0, 6.0, 32.0};
    std::vector<std::pair<int, double>> load;
    for (int cycle = 0, index = 0; cycle < cycles; cycle += period, ++index) load.push_back({cycle, kLevels[index % 4]});
    return load;
}

// Returns false for a name the mode does not know; "frozen" exists in digital mode only. The
// profile is reset first, so nothing of an earlier scenario stays in it.
bool MakeProfile(const SelfConsumptionPlantSimulation::Options& options, Profile* profile) {
    const bool digital = options.mode == SelfConsumptionPlantSimulation::Mode::kDigital;
    *profile = Profile();
    if (options.scenario == "default") {
        profile->load = SteppedLoad(options.cycles, digital ? 150 : 400);
        // The cloud starts at three quarters of the run and lasts a twentieth of it: with 2000
        // cycles, from 1500 up to but not including 1600.
        profile->cloud_from = options.cycles * 3 / 4;
        profile->cloud_to = profile->cloud_from + options.cycles / 20;
        if (digital) {
            // The cycle is fixed, so a run of 1200 cycles or fewer has no trip. It falls on a load
            // step too: 1200 is 8 periods of 150, which brings the level back to 20 kW.
            profile->trip_from = 1200;  // for 30 cycles
            profile->trip_length = 30;
        }
        return true;
    }
    if (options.scenario == "frozen" && digital) {
        // Frozen on a set that buys while the rate climbs; the load then
        // drops behind the meters' back.
        profile->load = {{0, 20.0}, {100, 45.0}, {150, 6.0}, {220, 32.0}, {400, 20.0}};
        // Five cycles after the load rose to 45 kW. The drop to 6 kW at cycle 150 falls inside the
        // freeze, and the step at 220 inside the 50 cycles counted as after it.
        profile->frozen_from = 105;
        profile->frozen_to = 200;
        return true;
    }
    if (options.scenario == "upr-rampup") {
        if (digital) {
            profile->load = {{0, 45.0}, {200, 6.0}, {300, 32.0}};
            // Twelve cycles into the run, still at the 45 kW load; the release follows at cycle
            // 42.
            profile->trip_from = 12;
            profile->trip_length = 30;
        } else {
            // 3 s after the start the load drops while the rate climbs: the
            // plant exports past the UPR level.
            profile->load = {{0, 45.0}, {30, 3.0}, {400, 32.0}};
        }
        return true;
    }
    return false;
}

// Goes through the whole list and keeps the last level whose start has been reached; before the
// first entry, or with an empty list, the load is 0 kW.
double LoadAt(const Profile& profile, int cycle) {
    double kw = 0.0;
    for (const auto& step : profile.load) {
        if (step.first <= cycle) kw = step.second;
    }
    return kw;
}

// The power the sun offers in kW, before the output rate limits it.
double Available(const Profile& profile, int cycle) {
    return cycle >= profile.cloud_from && cycle < profile.cloud_to ? 30.0 : 90.0;
}

// Builds the settings of a plant with two PCSs around the given control tags. The tags go in as
// they are, so they must be well-formed XML.
std::string Element(const std::string& tags) {
    return "<logger loggerId=\"L1\" plantId=\"P1\" serial=\"S1\"><general>" + tags +
           "</general><deviceList><pcsList>"
           "<pcs pcsName=\"PCS-1\"><pcsGeneral><rs485Interface>1</rs485Interface><communicationAddress>1"
           "</communicationAddress><ratedOutput>50</ratedOutput><solarBatteryPower>65</solarBatteryPower>"
           "</pcsGeneral></pcs>"
           "<pcs pcsName=\"PCS-2\"><pcsGeneral><rs485Interface>1</rs485Interface><communicationAddress>2"
           "</communicationAddress><ratedOutput>50</ratedOutput><solarBatteryPower>65</solarBatteryPower>"
           "</pcsGeneral></pcs></pcsList></deviceList>"
           "<channelList maxDeviceId=\"31\"><channel no=\"1\"><baudRate>3</baudRate><receptionInterval>1"
           "</receptionInterval><addressList>"
           "<address no=\"1\"><deviceId>1</deviceId><type>PCS</type><selfConsumptionControlEnabled>1"
           "</selfConsumptionControlEnabled></address>"
           "<address no=\"2\"><deviceId>2</deviceId><type>PCS</type><selfConsumptionControlEnabled>1"
           "</selfConsumptionControlEnabled></address>"
           "</addressList></channel></channelList></logger>";
}

// The meter ids 11 and 12 are the ones RunDigital reports its two shares under; change both
// together.
const char* kDigitalTags =
    "<selfConsumptionControl enabled=\"1\"><purchaseMeterList><purchaseMeter no=\"1\">11</purchaseMeter>"
    "<purchaseMeter no=\"2\">12</purchaseMeter></purchaseMeterList><purchaseMeterInterval>1</purchaseMeterInterval>"
    "<threshold>10</threshold><raiseRate>3</raiseRate><loweringRate>2</loweringRate><broadcast>0</broadcast>"
    "<uprControlBehavior>1</uprControlBehavior></selfConsumptionControl>";

// 800 counts -100 kW, 4000 counts 100 kW; target 5 kW purchase; UPR at
// 10 kW export.
const char* kAnalogTags =
    "<selfConsumptionControl enabled=\"2\"><powerValueMax>100</powerValueMax><powerValueMaxUnit>1"
    "</powerValueMaxUnit><powerValueMin>-100</powerValueMin><powerValueMinUnit>1</powerValueMinUnit>"
    "<threshold>5</threshold><hysteresis>0</hysteresis><uprThreshold>-10</uprThreshold><kp>0.5</kp><kd>0.1</kd>"
    "<step>1</step><broadcast>0</broadcast><broadcastInterval>2</broadcastInterval><responseUp>10</responseUp>"
    "<responseUpUnit>0</responseUpUnit><responseDown>20</responseDown><responseDownUnit>0</responseDownUnit>"
    "<analogUpperLimit>4095</analogUpperLimit><analogLowerLimit>0</analogLowerLimit>"
    "<analogLimitOverTime>3</analogLimitOverTime><uprControlBehavior>1</uprControlBehavior>"
    "</selfConsumptionControl>";

// Turns a purchase in kW into the board's reading: 1000 / 62.5 gives 16 counts per kW around 2400
// at 0 kW. A purchase of 5 kW gives 2480 and an export of 10 kW gives 2240. The result is held
// within 0 to 4095, so an export beyond 150 kW still reads 0. The scale must match powerValueMin
// and powerValueMax in kAnalogTags.
std::int32_t Counts(double purchase_kw) {
    const double counts = 2400.0 + purchase_kw * 1000.0 / 62.5;
    return static_cast<std::int32_t>(std::lround(std::min(4095.0, std::max(0.0, counts))));
}

// The contact watch's UPR path with the zero-output behaviour: the flag
// and the zero, and on release the backward-flow state 3 released at once.
class PlantOutlets : public SelfConsumptionAnalogOutlets {
public:
    void RequestExecute() override {}
    void NotifyUprContact(bool on) override { ContactChanged(on); }
    void DetectLimitError(const std::string&) override {}

    // Static, so that the digital loop can trip and release the contact without an outlets object.
    // The flag is set before the zero rate is requested, on the trip and on the release alike;
    // only the release goes on to the backward-flow state.
    static void ContactChanged(bool on) {
        SelfConsumptionControl* control = SelfConsumptionControl::GetInstance();
        control->SetUprContactState(on);
        control->SetOutputZeroRate();
        if (on) return;
        OrvalenLoggerStateManager* states = OrvalenLoggerStateManager::GetInstance();
        states->DetectBackwardFlow(3);
        states->ReleaseBackwardFlow();
    }
};

// Books one cycle. The purchase is negative when the plant exports: a load of 6 kW against 20 kW
// of output is -14 kW, which over 10 s adds about 0.039 kWh to the exported energy.
void Account(SelfConsumptionPlantSimulation::Summary* summary, double rate, double purchase, double curtailed,
             bool settled, double hours) {
    // A valid rate is a multiple of 0.1 within 0 to 100: 33.3 passes, 33.33 is off by 0.3 after
    // scaling and fails. NaN needs the finite test, as comparisons with it are false. One bad rate
    // leaves the flag false for the rest of the run.
    if (!std::isfinite(rate) || rate < 0.0 || rate > 100.0 ||
        std::fabs(rate * 10.0 - std::round(rate * 10.0)) > 1e-3) {
        summary->rate_always_valid = false;
    }
    summary->rate_min = std::min(summary->rate_min, rate);
    summary->rate_max = std::max(summary->rate_max, rate);
    const double exported = std::max(0.0, -purchase);
    summary->energy_exported_kwh += exported * hours;
    summary->energy_purchased_kwh += std::max(0.0, purchase) * hours;
    summary->energy_curtailed_kwh += curtailed * hours;
    // The small margin keeps rounding leftovers of load minus output from counting as export.
    if (exported > 1e-9) {
        summary->export_cycles++;
        summary->max_export_kw = std::max(summary->max_export_kw, exported);
    }
    if (settled) {
        summary->settled_cycles++;
        if (exported > 1e-9) {
            summary->settled_export_cycles++;
            summary->settled_max_export_kw = std::max(summary->settled_max_export_kw, exported);
        }
    }
    summary->cycles++;
}

// The frozen meters' figures of one cycle: during the freeze and while the
// loop settles after it.
void AccountFrozen(SelfConsumptionPlantSimulation::Summary* summary, const Profile& profile, int cycle,
                   double exported) {
    // Without the test for a negative start, a profile with no freeze would have its first 49
    // cycles booked as after a freeze, because -1 + 50 is 49.
    if (profile.frozen_from < 0 || cycle < profile.frozen_from) return;
    if (cycle < profile.frozen_to) {
        if (exported > 1e-9) summary->frozen_export_cycles++;
        summary->frozen_max_export_kw = std::max(summary->frozen_max_export_kw, exported);
    } else if (cycle < profile.frozen_to + kDigitalSettle) {
        if (exported > 1e-9) summary->after_frozen_export_cycles++;
        summary->after_frozen_max_export_kw = std::max(summary->after_frozen_max_export_kw, exported);
    }
}

// Runs the digital mode on the settable wall clock and in the caller's thread. Returns false only
// when the set-up fails, before a cycle has run; otherwise all cycles are booked.
bool RunDigital(const SelfConsumptionPlantSimulation::Options& options, const Profile& profile,
                SelfConsumptionPlantSimulation::Summary* summary, std::string* error) {
    SelfConsumptionControl* control = SelfConsumptionControl::GetInstance();
    if (!SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(XmlNode::ParseString(Element(kDigitalTags)))) {
        *error = "plant settings not loaded";
        return false;
    }
    control->UdSCSetting();
    if (!control->IsDigitalMode()) {
        *error = "digital self-consumption control not enabled";
        return false;
    }
    summary->frozen_from = profile.frozen_from;
    summary->frozen_to = profile.frozen_to;
    const Poco::Timestamp start = Clock::Now();
    // Starts from the rate the control holds after the set-up, so that this rate is not counted as
    // a change in cycle 0.
    double applied = control->GetOutputRate();
    int last_disturbance = 0;
    // No load is negative, so cycle 0 counts as a disturbance and the first cycle that can be
    // settled is 50.
    double last_load = -1.0;
    double frozen[2] = {0.0, 0.0};
    const double hours = 10.0 / 3600.0;
    const int trip_end = profile.trip_from + profile.trip_length;
    for (int cycle = 0; cycle < options.cycles; ++cycle) {
        // Set from the fixed start, in microseconds. The cast must come before the multiplication:
        // from cycle 215 on the product no longer fits into 32 bits.
        Clock::Set(start + static_cast<Poco::Timestamp::TimeDiff>(cycle) * 10 * 1000000);
        // The contact trips before the rate is read below, so this cycle already runs at the rate
        // the control holds after the trip, while applied still is the rate of the cycle before.
        if (cycle == profile.trip_from) {
            PlantOutlets::ContactChanged(true);
            summary->upr_trips++;
            summary->first_trip_cycle = cycle;
            summary->first_trip_rate_before = applied;
        }
        if (profile.trip_from >= 0 && cycle == trip_end) PlantOutlets::ContactChanged(false);
        const bool upr = cycle >= profile.trip_from && cycle < trip_end;
        const bool meters_frozen = cycle >= profile.frozen_from && cycle < profile.frozen_to;

        // The rate of this cycle is the one the PCSs hold now.
        const double rate = control->GetOutputRate();
        if (rate != applied) {
            summary->rate_changes++;
            // Only the first lower rate during the freeze is kept, as an offset from its start: a
            // freeze from 105 with a lower rate seen at 112 gives 7.
            if (meters_frozen && rate < applied && summary->frozen_step_down_cycles < 0) {
                // The step came with the set of the cycle before.
                summary->frozen_step_down_cycles = cycle - profile.frozen_from;
            }
        }
        if (cycle == profile.frozen_from) summary->frozen_rate_at_start = rate;
        applied = rate;
        if (upr) {
            summary->upr_cycles++;
            if (rate != 0.0) summary->upr_nonzero_cycles++;
        }
        const double available = Available(profile, cycle);
        // The output follows the rate until the sun limits it: at a rate of 95 it is 90 kW in full
        // sun and 30 kW under the cloud.
        const double pcs = std::min(available, rate / 100.0 * kRated);
        const double load = LoadAt(profile, cycle);
        const double purchase = load - pcs;
        // A trip and a freeze renew the disturbance in every cycle they last, so the settling time
        // counts from their end. The release counts as well, since the rate may move again from
        // there. In "frozen" the freeze ends at 200, the load steps at 220, and cycles are settled
        // from 270 on.
        if (load != last_load || upr || cycle == trip_end || meters_frozen ||
            available != Available(profile, cycle - 1)) {
            last_disturbance = cycle;
        }
        last_load = load;
        AccountFrozen(summary, profile, cycle, std::max(0.0, -purchase));
        Account(summary, rate, purchase, available - pcs, cycle - last_disturbance >= kDigitalSettle, hours);

        // One polling cycle: both meters report their share (0.1 kW), or
        // repeat the set they gave when they froze.
        if (!meters_frozen) {
            // The meters share the purchase 60 to 40 in steps of 0.1 kW: 25 kW gives 150 and 100,
            // an export of 14 kW gives -84 and -56. During a freeze the array is left alone, so
            // the old set is sent again and the meters do not fall silent.
            frozen[0] = std::round(purchase * 0.6 * 10.0);
            frozen[1] = std::round(purchase * 0.4 * 10.0);
        }
        // Opens the polling cycle before its two values arrive. The rate that results is read at
        // the top of the next cycle.
        control->NotifyStartCommunication();
        control->SetMeasurementValue(nullptr, "0111", "01", frozen[0], "601202", 1, 11, "kW");
        control->SetMeasurementValue(nullptr, "0112", "01", frozen[1], "601202", 1, 12, "kW");
    }
    return true;
}

// Runs the analog mode in step with the control's own thread: a cycle puts the plant's purchase on
// the board, advances the monotonic clock by one tick and waits for the pass this causes. Returns
// false when the set-up fails or a pass does not come in time.
bool RunAnalog(const SelfConsumptionPlantSimulation::Options& options, const Profile& profile,
               SelfConsumptionPlantSimulation::Summary* summary, std::string* error) {
    SelfConsumptionControl* control = SelfConsumptionControl::GetInstance();
    if (!SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(XmlNode::ParseString(Element(kAnalogTags)))) {
        *error = "plant settings not loaded";
        return false;
    }
    control->UdSCSetting();
    const std::shared_ptr<SelfConsumptionAnalogControl> analog = control->GetAnalogControl();
    if (!control->IsAnalogMode() || !analog) {
        *error = "analog self-consumption control not enabled";
        return false;
    }
    auto board = std::make_shared<orvf_board_sim::SimulatedBoard>();
    // The board gets its first value, its trigger level and the clock before logging starts. The
    // value is the bare load with no PCS output: 45 kW reads 3120 counts.
    board->SetAnalogValue(Counts(LoadAt(profile, 0)));
    board->SetTrigger(BoardInterface::Library::kAnalog, analog->GetUprValue());
    Clock::SetMonotonicMs(1000000);
    control->StartLogging(board, std::make_shared<PlantOutlets>());

    double applied = control->GetOutputRate();
    int last_disturbance = 0;
    double last_load = -1.0;
    double last_available = -1.0;
    // Takes a cycle as 0.1 s, so the energy sums hold only while kTickMs is 100.
    const double hours = 0.1 / 3600.0;
    bool ok = true;
    for (int cycle = 0; cycle < options.cycles; ++cycle) {
        const double rate = control->GetOutputRate();
        if (rate != applied) summary->rate_changes++;
        applied = rate;
        const double available = Available(profile, cycle);
        const double pcs = std::min(available, rate / 100.0 * kRated);
        const double load = LoadAt(profile, cycle);
        const double purchase = load - pcs;
        if (load != last_load || available != last_available) last_disturbance = cycle;
        last_load = load;
        last_available = available;

        // The board sees the plant; a fall past the UPR level is reported
        // on its own thread before the next tick reads it.
        const int delivered = board->CallbacksDelivered();
        // The callback count is taken before the value is set; a callback delivered at once would
        // otherwise already be in it, and the wait below would run to its deadline.
        const std::int32_t before = board->GetAnalogValue();
        const std::int32_t counts = Counts(purchase);
        board->SetAnalogValue(counts);
        // Waits only on the crossing from at or above the level to below it, not while the reading
        // stays below. The deadline uses the real steady clock, because the simulated one stands
        // still here. When it passes, the cycle goes on without an error.
        if (before >= analog->GetUprValue() && counts < analog->GetUprValue()) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (board->CallbacksDelivered() <= delivered && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        if (cycle % 10 == 0) {
            // Each PCS reports its output once a second.
            control->SetMeasurementValue(nullptr, "0101", "01", pcs / 2.0, "111202", 0, 1, "kW");
            control->SetMeasurementValue(nullptr, "0102", "01", pcs / 2.0, "111202", 0, 2, "kW");
        }

        // State and pass count are read before the clock moves. Read afterwards, the count could
        // already include the new pass, and the wait would be for one that no tick brings.
        const std::int32_t state_before = analog->GetStatus().upr_state;
        const std::int64_t passes = analog->GetStatus().passes;
        Clock::AdvanceMonotonicMs(SelfConsumptionAnalogControl::kTickMs);
        // Keeps plant and control at one pass per cycle. On a timeout the loop is left by break,
        // not by return, so that StopLogging still runs; the cycle is not booked.
        if (!analog->WaitForPasses(passes + 1, std::chrono::seconds(10))) {
            *error = "the analog pass did not run";
            ok = false;
            break;
        }
        const std::int32_t state = analog->GetStatus().upr_state;
        if (state == 1) {
            // A trip counts once, on the change into state 1 across a pass; further cycles in that
            // state only add to upr_cycles. The rate stored for the first trip is the one read
            // before the pass.
            if (state_before != 1) {
                summary->upr_trips++;
                if (summary->first_trip_cycle < 0) {
                    summary->first_trip_cycle = cycle;
                    summary->first_trip_rate_before = rate;
                }
            }
            summary->upr_cycles++;
            // Reads the rate again, since the one from the top of the cycle was held before this
            // pass.
            if (control->GetOutputRate() != 0.0) summary->upr_nonzero_cycles++;
        }
        // States other than 0 hold the loop unsettled, so the 150 cycles start once the state is
        // back at 0.
        if (state != 0) last_disturbance = cycle;
        Account(summary, rate, purchase, available - pcs, cycle - last_disturbance >= kAnalogSettle, hours);
    }
    control->StopLogging();
    return ok;
}

}  // namespace

// Writes the figures as one JSON object. The arguments must keep the order and the types of the
// format string, and text beyond the buffer's 2047 characters would be cut off, so a new figure
// needs a look at both.
std::string SelfConsumptionPlantSimulation::Summary::ToJson() const {
    char text[2048];
    std::snprintf(text, sizeof text,
                  "{\"cycles\": %d, \"rate_min\": %.1f, \"rate_max\": %.1f, \"rate_always_valid\": %s, "
                  "\"settled_cycles\": %d, \"settled_export_cycles\": %d, \"settled_max_export_kw\": %.3f, "
                  "\"export_cycles\": %d, \"max_export_kw\": %.3f, \"upr_trips\": %d, \"upr_cycles\": %d, "
                  "\"upr_nonzero_cycles\": %d, \"first_trip_cycle\": %d, \"first_trip_rate_before\": %.1f, "
                  "\"energy_purchased_kwh\": %.3f, \"energy_exported_kwh\": %.3f, \"energy_curtailed_kwh\": %.3f, "
                  "\"rate_changes\": %d, \"frozen_from\": %d, \"frozen_to\": %d, \"frozen_rate_at_start\": %.1f, "
                  "\"frozen_export_cycles\": %d, \"frozen_max_export_kw\": %.3f, "
                  "\"after_frozen_export_cycles\": %d, \"after_frozen_max_export_kw\": %.3f, "
                  "\"frozen_step_down_cycles\": %d}",
                  cycles, rate_min, rate_max, rate_always_valid ? "true" : "false", settled_cycles,
                  settled_export_cycles, settled_max_export_kw, export_cycles, max_export_kw, upr_trips, upr_cycles,
                  upr_nonzero_cycles, first_trip_cycle, first_trip_rate_before, energy_purchased_kwh,
                  energy_exported_kwh, energy_curtailed_kwh, rate_changes, frozen_from, frozen_to,
                  frozen_rate_at_start, frozen_export_cycles, frozen_max_export_kw, after_frozen_export_cycles,
                  after_frozen_max_export_kw, frozen_step_down_cycles);
    return text;
}

// Clears the summary, prepares clock and profile, then runs the loop of the chosen mode. After a
// false return the error holds the reason, and the summary may hold the cycles booked until then.
bool SelfConsumptionPlantSimulation::Run(const Options& options, Summary* summary, std::string* error) {
    *summary = Summary();
    const auto start = TimeStamp::ParseDateTime("2024-05-15 09:00:00");
    if (!start) {
        *error = "start time unreadable";
        return false;
    }
    // Must come before the loops, as RunDigital takes its start time from the clock. The fixed
    // date gives repeated runs the same times.
    Clock::Set(start->GetTimestamp());
    LoggerSettingXmlManager::GetInstance()->SetValue("LogLevel", "3");
    Profile profile;
    if (!MakeProfile(options, &profile)) {
        *error = "unknown scenario for the mode: " + options.scenario;
        return false;
    }
    const bool ok = options.mode == Mode::kDigital ? RunDigital(options, profile, summary, error)
                                                   : RunAnalog(options, profile, summary, error);
    // Reached after a failed loop too, so the monotonic time set by RunAnalog does not stay
    // behind. The early returns above come before it is set.
    Clock::ResetMonotonic();
    return ok;
}

}  // namespace orvf
