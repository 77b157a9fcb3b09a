#include "OutputControlPlantSimulation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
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

constexpr double kRated = 100.0;   // kW, two PCS of 60 and 40
constexpr double kPanels = 130.0;  // kW peak
constexpr int kPollEvery = 3;      // cycles between target-power ticks (30 s)
constexpr int kSettleCycles = 40;  // a full ramp of 100 % at 3 % a cycle, and some

struct Window {
    int from;
    int to;
    bool Contains(int cycle) const { return cycle >= from && cycle < to; }
};

// Target rates of the schedule: hour, rate.
const std::vector<std::pair<int, int>> kSchedule = {{5, 100}, {9, 60}, {10, 30}, {11, 10},
                                                    {12, 50}, {14, 20}, {15, 80}, {17, 100}};

std::string Sql(const std::string& file, const std::string& sql) {
    const ProcessResult result = ProcessRunner::GetInstance()->Run({"/usr/bin/sqlite3", file, sql}, true);
    return result.exit_status == 0 ? result.output : std::string();
}

double ClearSky(double hour) {
    if (hour <= 5.5 || hour >= 18.5) return 0.0;
    return kPanels * std::pow(std::sin(M_PI * (hour - 5.5) / 13.0), 1.3);
}

// Steps every 250 cycles through four levels.
double Load(int cycle) {
    static const double kLevels[] = {20.0, 45.0, 6.0, 32.0};
    return kLevels[(cycle / 250) % 4];
}

int TargetRateAt(double hour) {
    int rate = 100;
    for (const auto& step : kSchedule) {
        if (hour >= step.first) rate = step.second;
    }
    return rate;
}

}  // namespace

std::string OutputControlPlantSimulation::Summary::ToJson() const {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "{\"cycles\": %d, \"rate_min\": %d, \"rate_max\": %d, \"rate_always_valid\": %s, "
                  "\"max_export_over_target_kw\": %.3f, \"cycles_over_target\": %d, "
                  "\"settled_cycles\": %d, \"settled_max_export_over_target_kw\": %.3f, "
                  "\"settled_cycles_over_target\": %d, \"fault_max_export_over_target_kw\": %.3f, "
                  "\"transient_max_export_over_target_kw\": %.3f, \"transient_cycles_over_target\": %d, "
                  "\"energy_exported_kwh\": %.2f, \"energy_curtailed_kwh\": %.2f, \"rate_changes\": %d, "
                  "\"history_rows\": %lld, \"pvocd_exchanges\": %d}",
                  cycles, rate_min, rate_max, rate_always_valid ? "true" : "false", max_export_over_target,
                  cycles_over_target, settled_cycles, settled_max_export_over_target, settled_cycles_over_target,
                  fault_max_export_over_target, transient_max_export_over_target, transient_cycles_over_target,
                  energy_exported_kwh, energy_curtailed_kwh, rate_changes,
                  static_cast<long long>(history_rows), exchanges);
    return text;
}

bool OutputControlPlantSimulation::Run(const Options& options, Summary* summary, std::string* error) {
    *summary = Summary();
    const auto start = TimeStamp::ParseDateTime(options.start);
    if (!start) {
        *error = "start time unreadable";
        return false;
    }
    const auto set_clock = [&](int cycle) {
        Clock::Set(start->GetTimestamp() +
                   static_cast<Poco::Timestamp::TimeDiff>(cycle) * options.seconds_per_cycle * 1000000);
    };
    set_clock(0);
    LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
    settings->SetValue("LogLevel", "3");

    // The plant: two PCS, surplus selling, purchase meter device 11.
    const std::string plant =
        "<logger loggerId=\"L1\" plantId=\"P1\" serial=\"S1\"><general>"
        "<outputControlPlantId>OC-SIM</outputControlPlantId><outputControlStandAlone>0</outputControlStandAlone>"
        "<outputScheduleInformationServerUrl>https://schedule.example/api</outputScheduleInformationServerUrl>"
        "<electricitySalesType>1</electricitySalesType><outputControlElectricityMeter>11"
        "</outputControlElectricityMeter><facilityCertifiedCapacity>100</facilityCertifiedCapacity></general>"
        "<deviceList><pcsList>"
        "<pcs pcsName=\"PCS-1\"><pcsGeneral><ratedOutput>60</ratedOutput><solarBatteryPower>78</solarBatteryPower>"
        "</pcsGeneral></pcs>"
        "<pcs pcsName=\"PCS-2\"><pcsGeneral><ratedOutput>40</ratedOutput><solarBatteryPower>52</solarBatteryPower>"
        "</pcsGeneral></pcs></pcsList></deviceList><channelList maxDeviceId=\"31\"></channelList></logger>";
    if (!SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(XmlNode::ParseString(plant))) {
        *error = "plant settings not loaded";
        return false;
    }
    OutputControlManager* manager = OutputControlManager::GetInstance();
    manager->UpdateOutputControlSetting();
    if (!manager->IsOutputControlEnabled()) {
        *error = "output control not enabled";
        return false;
    }

    // The daemon's schedule file.
    const std::string folder = FileUtil::GetInstance()->GetOutputControlDbDirPath();
    FileUtil::CreateDirectory(folder, true);
    const std::string schedule_file = folder + "/output_control_schedule.db";
    std::string inserts = "CREATE TABLE output_control_schedule (time INTEGER PRIMARY KEY, controlRate INTEGER, "
                          "sent BOOLEAN DEFAULT 0);";
    const std::int64_t day = start->GetTimestamp().epochTime() / 86400 * 86400;
    for (const auto& step : kSchedule) {
        inserts += "INSERT INTO output_control_schedule VALUES (" + std::to_string(day + step.first * 3600) + ", " +
                   std::to_string(step.second) + ", 0);";
    }
    Sql(schedule_file, inserts);

    pvocd_sim::PvocdSimulator::Options sim_options;
    sim_options.socket_path = FileUtil::Rooted(settings->GetOutputControlSocketPath());
    sim_options.schedule_db = schedule_file;
    FileUtil::CreateDirectory(FileUtil::GetParentPath(sim_options.socket_path), true);
    auto pvocd = std::make_unique<pvocd_sim::PvocdSimulator>(sim_options);
    pvocd->SetNow([] { return static_cast<std::int64_t>(Clock::Now().epochTime()); });
    if (!pvocd->Start()) {
        *error = "simulated pvocd did not start";
        return false;
    }
    manager->SetExchangeTimeoutsForTest(std::chrono::milliseconds(2000), std::chrono::milliseconds(2000));
    OutputControlRs485DeviceManager::SetPollingIntervalForTest(24L * 3600 * 1000);
    auto device = std::make_shared<OutputControlRs485DeviceManager>();
    device->StartLogging();

    const Window stale_meter{1500, 1560};
    const Window dead_meter{2500, 2600};
    const Window lost_pvocd{3200, 3300};
    const int nan_reading = 4000;
    const auto in_fault = [&](int cycle) {
        return options.faults && (stale_meter.Contains(cycle) || dead_meter.Contains(cycle) ||
                                  lost_pvocd.Contains(cycle) || cycle == nan_reading);
    };

    int applied = 100;
    int last_disturbance = 0;
    int last_target_rate = -1;
    double last_load = -1.0;
    double stale_value = 0.0;
    const double hours_per_cycle = options.seconds_per_cycle / 3600.0;
    for (int cycle = 0; cycle < options.cycles; ++cycle) {
        set_clock(cycle);
        const double hour = std::fmod(static_cast<double>(Clock::Now().epochTime() - day) / 3600.0, 24.0);
        if (options.faults && cycle == lost_pvocd.from) pvocd->Stop();
        if (options.faults && cycle == lost_pvocd.to) pvocd->Start();

        // The plant as the meter sees it before this pass.
        const double available = ClearSky(hour);
        const double pcs = std::min(available, applied / 100.0 * kRated);
        const double load = Load(cycle);
        const double purchase = load - pcs;
        const int target_rate = TargetRateAt(hour);
        const double target_power = target_rate / 100.0 * kRated;
        if (target_rate != last_target_rate || load != last_load || in_fault(cycle)) last_disturbance = cycle;
        last_target_rate = target_rate;
        last_load = load;

        const double exported = std::max(0.0, -purchase);
        const double over = std::max(0.0, exported - target_power);
        summary->energy_exported_kwh += exported * hours_per_cycle;
        summary->energy_curtailed_kwh += (available - pcs) * hours_per_cycle;
        if (over > 1e-9) {
            summary->cycles_over_target++;
            summary->max_export_over_target = std::max(summary->max_export_over_target, over);
        }
        if (in_fault(cycle)) {
            summary->fault_max_export_over_target = std::max(summary->fault_max_export_over_target, over);
        } else if (cycle - last_disturbance < kSettleCycles) {
            if (over > 1e-9) {
                summary->transient_cycles_over_target++;
                summary->transient_max_export_over_target =
                    std::max(summary->transient_max_export_over_target, over);
            }
        } else {
            summary->settled_cycles++;
            if (over > 1e-9) {
                summary->settled_cycles_over_target++;
                summary->settled_max_export_over_target = std::max(summary->settled_max_export_over_target, over);
            }
        }

        // The meter's reading reaches the manager (scale factor 1: 0.1 kW).
        if (options.faults && cycle == nan_reading) {
            manager->SetMeterValue("1101", "01", "601202", std::numeric_limits<double>::quiet_NaN(), 1, 11);
        } else if (options.faults && stale_meter.Contains(cycle)) {
            manager->SetMeterValue("1101", "01", "601202", stale_value, 1, 11);
        } else if (!(options.faults && dead_meter.Contains(cycle))) {
            stale_value = std::round(purchase * 10.0);
            manager->SetMeterValue("1101", "01", "601202", stale_value, 1, 11);
        }

        if (cycle % kPollEvery == 0) {
            device->TargetPowerPolling();
        }

        // One RS-485 control pass.
        device->ProcOutputControl();
        if (manager->IsOutputControllable() && !manager->IsIGOControlCondition()) {
            const int rate = manager->GetCurrentControlRate("0101");
            if (rate != applied) {
                manager->UpdateOutputRate(rate);
                applied = rate;
                summary->rate_changes++;
            }
        }
        summary->rate_min = std::min(summary->rate_min, applied);
        summary->rate_max = std::max(summary->rate_max, applied);
        if (applied < 0 || applied > 100) summary->rate_always_valid = false;
        summary->cycles++;
    }
    device->StopLogging();
    summary->exchanges = static_cast<int>(pvocd->RequestCount());
    pvocd->Stop();

    OCHistoryDatabase::RowList rows;
    OCHistoryDatabase::GetInstance()->SelectOutputControlHistory(rows);
    summary->history_rows = static_cast<std::int64_t>(rows.size());
    return true;
}

}  // namespace orvf
