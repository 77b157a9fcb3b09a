// A channel of 31 Modbus RTU devices, 40 holding registers each, against the
// simulated communication daemon in this process, cycled the way the channel
// controller cycles it: every device writes its port entry and query into one
// request, the request goes to the daemon over its local socket, and every
// device that sent gets its result slot back to check and decode into the
// catalogue and the summary.
//
//   BM_ChannelCycle/0        cycles back to back: processor time per cycle,
//                            build and decode time per device
//   BM_ChannelCycle/1, /2    the same with every device silent (time-out bit)
//                            and with no device behind any address
//   BM_ChannelAt1s           cycles started once a second: cycle period p50
//                            and p99, busy time and processor time per cycle
//   BM_FourChannels          4 channels x 31 devices on 4 threads, 10 000
//                            cycles each back to back, resident size sampled
//                            over the run (the samples go to standard error)
//
// Processor times are the cycling thread's own (CLOCK_THREAD_CPUTIME_ID): the
// exchange runs on that thread, so the socket calls count, and the
// simulator's threads do not. Environment: ORVF_BENCH_PERIOD_CYCLES (cycles
// at 1 s, default 30), ORVF_BENCH_LONG_CYCLES (cycles per channel of the
// four-channel run, default 10000), ORVF_BENCH_HOLD_SECONDS (BM_FourChannelsAt1s,
// off by default: the four channels at 1 s for that long, for measuring the
// process from outside beside another poller).

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "OrvfcdSimulator.h"
#include "bench/BenchEnvironment.h"
#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"
#include "foundation/XmlNode.h"
#include "message/MeasurementDevice.h"
#include "message/MeasurementValue.h"
#include "rs485/DeviceComProcessAccessData.h"
#include "rs485/LoggingInfoChannel.h"
#include "rs485/RS485AccessRequest.h"
#include "rs485/RS485AccessRequestCallback.h"
#include "rs485/RS485DeviceController.h"
#include "rs485/RS485DeviceServices.h"
#include "rs485/RS485DeviceStateLogging.h"
#include "rs485/RS485OutputControl.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/XmlDataChannelList.h"
#include "upload/SummaryDevice.h"
#include "upload/SummaryDeviceRecord.h"

namespace {

using Data = orvf::DeviceComProcessAccessData;
using SteadyClock = std::chrono::steady_clock;

constexpr int kChannels = 4;
// Channel 4 of the settings is the ECHONET Lite one, which the RS-485 side
// does not poll: four RS-485 channels are 1, 2, 3 and 5.
constexpr int kChannelNumbers[kChannels] = {1, 2, 3, 5};
constexpr int kDevices = 31;
constexpr int kRegisters = 40;
const char* const kSocketSetting = "/run/orvfcd/orvalen.com";
const char* const kDefinitionName = "BenchMeter40";

// The register values of the plant by the channel's position (1 to 4);
// tools/modbus_plant_server.cpp serves the same ones to collectd, so that both
// pollers read the same values.
std::uint16_t RegisterValue(int position, int address, int reg) {
    return static_cast<std::uint16_t>(position * 10000 + address * 100 + reg);
}

int EnvInt(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

std::int64_t ThreadCpuNs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::int64_t ProcessCpuNs() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

long StatusKib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
            return std::atol(line.c_str() + length + 1);
        }
    }
    return 0;
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// bench/BenchMeter40.xml: a meter whose logging list is one read of 40
// holding registers from 0, each a value of its own.
std::string Definition() {
    std::ifstream in(std::string(ORVF_SOURCE_DIR) + "/bench/" + kDefinitionName + ".xml");
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().empty()) {
        std::fprintf(stderr, "no bench/%s.xml in %s\n", kDefinitionName, ORVF_SOURCE_DIR);
        std::exit(1);
    }
    return text.str();
}

// 9600 bit/s (code 3), 8 data bits, one stop bit, even parity on every
// device; the simulator's devices must carry the same codes to answer.
std::string PlantSettings() {
    std::string channels;
    int device_id = 0;
    for (int position = 1; position <= kChannels; ++position) {
        const int channel = kChannelNumbers[position - 1];
        std::string addresses;
        for (int address = 1; address <= kDevices; ++address) {
            ++device_id;
            addresses += "<address no=\"" + std::to_string(address) + "\"><deviceId>" + std::to_string(device_id) +
                         "</deviceId><deviceName>M-" + std::to_string(channel) + "-" + std::to_string(address) +
                         "</deviceName><modbusAddress>" + std::to_string(address) +
                         "</modbusAddress><errorWaitingTime>60</errorWaitingTime><type>UniversalMeter</type>"
                         "<deviceSettingFile>" + kDefinitionName +
                         "</deviceSettingFile><databit>3</databit><stopbit>0</stopbit><parity>0</parity>"
                         "<comInterval>0</comInterval><comIntervalUnit>0</comIntervalUnit><comEnabled>1</comEnabled>"
                         "</address>";
        }
        channels += "<channel no=\"" + std::to_string(channel) +
                    "\"><baudRate>3</baudRate><receptionInterval>1</receptionInterval><ipAddressSubnetAddress/>"
                    "<addressList>" + addresses + "</addressList></channel>";
    }
    return "<logger loggerId=\"L1\" plantId=\"P1\" serial=\"S1\"><general/><deviceList/><channelList maxDeviceId=\"" +
           std::to_string(device_id) + "\">" + channels + "</channelList></logger>";
}

enum class Devices { kAnswering = 0, kSilent = 1, kNone = 2 };

orvfsim::Plant SimPlant(Devices devices) {
    orvfsim::Plant plant;
    for (int position = 1; position <= kChannels; ++position) {
        auto& entry = plant.AddChannel(kChannelNumbers[position - 1], 1);
        if (devices == Devices::kNone) continue;
        for (int address = 1; address <= kDevices; ++address) {
            orvfsim::DeviceConfig device;
            device.address = address;
            device.backend = orvfsim::Backend::kRtu;
            device.slave_id = address;
            device.baud_code = 3;
            device.data_bits_code = 3;
            device.stop_bits_code = 0;
            device.parity_code = 0;
            orvfsim::RegisterBlock block;
            for (int reg = 0; reg < kRegisters; ++reg) block.values.push_back(RegisterValue(position, address, reg));
            device.holding.push_back(block);
            entry.devices.push_back(device);
        }
    }
    return plant;
}

// The root's settings and definition, once for the whole run.
void SetUpPlant() {
    static const bool done = [] {
        orvf_bench::Env();
        orvf::LoggerLog::SetLevel(5);
        const std::string socket = orvf::FileUtil::Rooted(kSocketSetting);
        std::filesystem::create_directories(std::filesystem::path(socket).parent_path());
        orvf::LoggerSettingXmlManager::GetInstance()->SetValue("ComSocketPath", kSocketSetting);
        const std::string folder = orvf::FileUtil::GetDeviceXmlDirPath();
        orvf::FileUtil::CreateDirectory(folder, true);
        std::ofstream(folder + "/" + kDefinitionName + ".xml", std::ios::binary | std::ios::trunc) << Definition();
        auto tree = orvf::XmlNode::ParseString(PlantSettings());
        if (!tree || !orvf::SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(std::move(tree))) {
            std::fprintf(stderr, "the bench plant does not load\n");
            std::exit(1);
        }
        return true;
    }();
    (void)done;
}

std::unique_ptr<orvfsim::OrvfcdSimulator> StartSimulator(Devices devices) {
    SetUpPlant();
    orvfsim::SimulatorOptions options;
    options.socket_path = orvf::FileUtil::Rooted(kSocketSetting);
    // Each kept record holds a request and a response; one is enough here and
    // keeps the simulator's share of the resident size small.
    options.max_records = 1;
    auto simulator = std::make_unique<orvfsim::OrvfcdSimulator>(SimPlant(devices), options);
    std::string error;
    if (!simulator->Start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        std::exit(1);
    }
    if (devices == Devices::kSilent) {
        for (int channel : kChannelNumbers) {
            for (int address = 1; address <= kDevices; ++address) simulator->SetStatusBits(channel, address, 4);
        }
    }
    return simulator;
}

// The records of the summary side as the logger core makes them.
class SummaryServices : public orvf::RS485DeviceServices {
public:
    std::shared_ptr<orvf::RS485DeviceValueRecord> AttachDevice(
        std::int32_t, const std::string& key, const std::shared_ptr<orvf::MeasurementDevice>& device) override {
        auto record = orvf::SummaryDeviceRecord::Attach(key, device);
        std::lock_guard<std::mutex> lock(mutex_);
        records_.push_back(record);
        return record;
    }
    bool IsSummaryRunning() override { return true; }

    // What the summary's period takes from every device.
    void TakeSnapshots() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& record : records_) benchmark::DoNotOptimize(record->GetSummaryDevice()->TakeSnapshot());
    }

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<orvf::SummaryDeviceRecord>> records_;
};

class ResponseCallback : public orvf::RS485AccessRequestCallback {
public:
    void OnResponse(int code, const std::uint8_t* response) override {
        this->code = code;
        has_response = response != nullptr;
        if (has_response) std::memcpy(bytes.data(), response, bytes.size());
    }
    int code = -1;
    bool has_response = false;
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(Data::kResponseSize);
};

struct CycleTimes {
    std::int64_t build_ns = 0;     // thread processor time: entries and queries
    std::int64_t exchange_ns = 0;  // thread processor time: the socket exchange
    std::int64_t decode_ns = 0;    // thread processor time: result slots judged and decoded
    int sent = 0;
    bool ok = false;
};

// One channel's device controllers and the cycle the channel runs.
class ChannelRig {
public:
    explicit ChannelRig(int channel_index) {
        const auto& entry =
            *orvf::SystemSettingXmlManager::GetInstance()->GetChannelList()->GetChannels().at(channel_index);
        channel_ = orvf::LoggingInfoChannel::Create(entry);
        if (!channel_ || channel_->GetDevices().size() != static_cast<std::size_t>(kDevices)) {
            std::fprintf(stderr, "channel %d of the bench plant has not %d devices\n", channel_index + 1, kDevices);
            std::exit(1);
        }
        for (const auto& info : channel_->GetDevices()) {
            auto device =
                std::make_shared<orvf::RS485DeviceController>(channel_->GetChannelNumber(), info, services_, output_);
            device->SetState(orvf::RS485DeviceStateLogging::GetInstance());
            devices_.push_back(device);
        }
        sent_.reserve(devices_.size());
    }

    CycleTimes Cycle() {
        CycleTimes times;
        const std::int64_t start = ThreadCpuNs();
        Data data(channel_->GetChannelNumber(), channel_->GetChannelType());
        Data::WriteInt32(data.GetBuffer() + Data::kSerialChannelNumberOffset, channel_->GetChannelNumber());
        data.GetBuffer()[Data::kSerialBaudRateOffset] = static_cast<std::uint8_t>(channel_->GetBaudRate());
        sent_.clear();
        for (const auto& device : devices_) {
            device->PutPortParams(data.GetPortEntry(device->GetAddress()));
            device->StartCycle();
            if (!device->GetIsDeviceAccess()) continue;
            std::uint8_t* slot = data.GetCommandSlot(device->GetAddress());
            if (device->PutOStream(slot) && slot[Data::kCommandSlotAddressOffset] != 0) sent_.push_back(device.get());
        }
        const std::int64_t built = ThreadCpuNs();
        ResponseCallback callback;
        {
            orvf::RS485AccessRequest::Ptr request(new orvf::RS485AccessRequest(&callback));
            request->SetBuffer(data.GetBuffer(), data.GetSize());
            request->Execute();
        }
        const std::int64_t exchanged = ThreadCpuNs();
        times.ok = callback.code == orvf::RS485AccessRequest::kCodeSuccess && callback.has_response &&
                   Data::ReadInt32(callback.bytes.data() + Data::kResponseStatusOffset) == Data::kResponseStatusSuccess;
        if (times.ok) {
            const auto time = std::make_shared<orvf::TimeStamp>(orvf::Clock::Now());
            for (auto* device : sent_) {
                device->ReceiveResponse(Data::GetResultSlot(callback.bytes.data(), device->GetAddress()), time);
            }
        }
        const std::int64_t decoded = ThreadCpuNs();
        times.build_ns = built - start;
        times.exchange_ns = exchanged - built;
        times.decode_ns = decoded - exchanged;
        times.sent = static_cast<int>(sent_.size());
        return times;
    }

    // Values decoded into the devices' catalogue entries so far.
    int DecodedValues() const {
        int count = 0;
        for (const auto& device : devices_) {
            for (int reg = 0; reg < kRegisters; ++reg) {
                if (device->GetMeasurementDevice()->GetMeasurementValue("01", std::to_string(110000 + reg))) ++count;
            }
        }
        return count;
    }

    SummaryServices& services() { return *services_; }

private:
    std::unique_ptr<orvf::LoggingInfoChannel> channel_;
    std::shared_ptr<SummaryServices> services_ = std::make_shared<SummaryServices>();
    std::shared_ptr<orvf::RS485OutputControl> output_ = std::make_shared<orvf::RS485OutputControl>();
    std::vector<std::shared_ptr<orvf::RS485DeviceController>> devices_;
    std::vector<orvf::RS485DeviceController*> sent_;
};

// At 1 s a one-minute summary takes its snapshot every 60 cycles; the
// back-to-back runs do the same per 60 cycles so that the summary's maps are
// emptied as often per cycle as in the daemon.
constexpr int kCyclesPerSummary = 60;

void BM_ChannelCycle(benchmark::State& state) {
    const auto devices = static_cast<Devices>(state.range(0));
    const auto simulator = StartSimulator(devices);
    ChannelRig rig(0);
    // One cycle before timing: the devices' first replies attach their
    // summary records.
    rig.Cycle();
    if (devices == Devices::kAnswering && rig.DecodedValues() != kDevices * kRegisters) {
        state.SkipWithError(("decoded " + std::to_string(rig.DecodedValues()) + " values, not " +
                             std::to_string(kDevices * kRegisters)).c_str());
        return;
    }
    CycleTimes total;
    std::int64_t failed = 0, cycles = 0;
    for (auto _ : state) {
        const CycleTimes times = rig.Cycle();
        total.build_ns += times.build_ns;
        total.exchange_ns += times.exchange_ns;
        total.decode_ns += times.decode_ns;
        total.sent += times.sent;
        if (!times.ok) ++failed;
        if (++cycles % kCyclesPerSummary == 0) rig.services().TakeSnapshots();
    }
    const double n = static_cast<double>(cycles);
    state.counters["cpu_us_per_cycle"] = (total.build_ns + total.exchange_ns + total.decode_ns) / n / 1e3;
    state.counters["build_us_per_dev"] = total.build_ns / n / kDevices / 1e3;
    state.counters["exchange_us"] = total.exchange_ns / n / 1e3;
    state.counters["decode_us_per_dev"] = total.decode_ns / n / kDevices / 1e3;
    state.counters["sent_per_cycle"] = total.sent / n;
    state.counters["failed_exchanges"] = static_cast<double>(failed);
}
BENCHMARK(BM_ChannelCycle)->ArgName("silent")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_ChannelAt1s(benchmark::State& state) {
    const int cycles = std::max(2, EnvInt("ORVF_BENCH_PERIOD_CYCLES", 30));
    const auto simulator = StartSimulator(Devices::kAnswering);
    ChannelRig rig(0);
    for (auto _ : state) {
        std::vector<double> periods_ms, busy_ms, cpu_us;
        SteadyClock::time_point previous{};
        auto next = SteadyClock::now();
        const std::int64_t process_start = ProcessCpuNs();
        const auto wall_start = SteadyClock::now();
        for (int i = 0; i < cycles; ++i) {
            std::this_thread::sleep_until(next);
            const auto begin = SteadyClock::now();
            if (i > 0) periods_ms.push_back(std::chrono::duration<double, std::milli>(begin - previous).count());
            previous = begin;
            const CycleTimes times = rig.Cycle();
            busy_ms.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - begin).count());
            cpu_us.push_back((times.build_ns + times.exchange_ns + times.decode_ns) / 1e3);
            if ((i + 1) % kCyclesPerSummary == 0) rig.services().TakeSnapshots();
            next += std::chrono::seconds(1);
        }
        const double wall_s = std::chrono::duration<double>(SteadyClock::now() - wall_start).count();
        state.counters["period_p50_ms"] = Percentile(periods_ms, 0.50);
        state.counters["period_p99_ms"] = Percentile(periods_ms, 0.99);
        state.counters["busy_p50_ms"] = Percentile(busy_ms, 0.50);
        state.counters["busy_p99_ms"] = Percentile(busy_ms, 0.99);
        state.counters["cpu_us_per_cycle_p50"] = Percentile(cpu_us, 0.50);
        state.counters["cpu_us_per_cycle_p99"] = Percentile(cpu_us, 0.99);
        // The whole process, the simulator's threads included.
        state.counters["process_cpu_pct"] = (ProcessCpuNs() - process_start) / 1e9 / wall_s * 100.0;
        state.counters["cycles"] = cycles;
    }
}
BENCHMARK(BM_ChannelAt1s)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Four channels on threads of their own, each cycling `cycles` times, either
// back to back or at the period; the main thread samples the resident size
// every `sample` meanwhile.
struct FourChannelResult {
    std::vector<long> rss_kib;
    std::vector<long> heap_kib;  // bytes allocated and not freed: a leak grows it, fragmentation does not
    double cpu_us_per_cycle = 0.0;  // the cycling threads' own, per channel cycle
    long failed = 0;
};

FourChannelResult RunFourChannels(int cycles, std::chrono::milliseconds period, std::chrono::milliseconds sample) {
    const auto simulator = StartSimulator(Devices::kAnswering);
    std::vector<std::unique_ptr<ChannelRig>> rigs;
    for (int channel = 0; channel < kChannels; ++channel) rigs.push_back(std::make_unique<ChannelRig>(channel));
    FourChannelResult result;
    std::atomic<int> running{kChannels};
    std::atomic<long> failed{0};
    std::atomic<std::int64_t> cpu_ns{0};
    std::vector<std::thread> threads;
    for (auto& rig : rigs) {
        threads.emplace_back([&, rig = rig.get()] {
            std::int64_t own = 0;
            auto next = SteadyClock::now();
            for (int i = 0; i < cycles; ++i) {
                if (period.count() > 0) {
                    std::this_thread::sleep_until(next);
                    next += period;
                }
                const CycleTimes times = rig->Cycle();
                own += times.build_ns + times.exchange_ns + times.decode_ns;
                if (!times.ok) ++failed;
                if ((i + 1) % kCyclesPerSummary == 0) rig->services().TakeSnapshots();
            }
            cpu_ns += own;
            --running;
        });
    }
    const auto take_sample = [&] {
        result.rss_kib.push_back(StatusKib("VmRSS"));
        result.heap_kib.push_back(static_cast<long>(::mallinfo2().uordblks / 1024));
    };
    take_sample();
    while (running.load() > 0) {
        const auto until = SteadyClock::now() + sample;
        while (running.load() > 0 && SteadyClock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        take_sample();
    }
    for (auto& thread : threads) thread.join();
    result.cpu_us_per_cycle = cpu_ns.load() / 1e3 / (static_cast<double>(cycles) * kChannels);
    result.failed = failed.load();
    return result;
}

void BM_FourChannels(benchmark::State& state) {
    const int cycles = std::max(1, EnvInt("ORVF_BENCH_LONG_CYCLES", 10000));
    for (auto _ : state) {
        const auto result = RunFourChannels(cycles, std::chrono::milliseconds(0), std::chrono::milliseconds(250));
        const auto& rss = result.rss_kib;
        // The first samples still see the devices' first replies attach their
        // records; flat means no growth from a tenth of the run on.
        const std::size_t settled = std::min(rss.size() - 1, rss.size() / 10 + 1);
        const long low = *std::min_element(rss.begin() + static_cast<long>(settled), rss.end());
        const long high = *std::max_element(rss.begin() + static_cast<long>(settled), rss.end());
        std::fprintf(stderr, "four channels, VmRSS KiB every 250 ms over %d cycles per channel:", cycles);
        for (long kib : rss) std::fprintf(stderr, " %ld", kib);
        std::fprintf(stderr, "\nfour channels, heap in use KiB at the same times:");
        for (long kib : result.heap_kib) std::fprintf(stderr, " %ld", kib);
        std::fprintf(stderr, "\n");
        state.counters["cycles_per_channel"] = cycles;
        state.counters["rss_start_kib"] = static_cast<double>(rss.front());
        state.counters["rss_settled_kib"] = static_cast<double>(rss[settled]);
        state.counters["rss_end_kib"] = static_cast<double>(rss.back());
        state.counters["rss_range_after_settle_kib"] = static_cast<double>(high - low);
        state.counters["hwm_kib"] = static_cast<double>(StatusKib("VmHWM"));
        state.counters["heap_settled_kib"] = static_cast<double>(result.heap_kib[settled]);
        state.counters["heap_end_kib"] = static_cast<double>(result.heap_kib.back());
        state.counters["cpu_us_per_cycle"] = result.cpu_us_per_cycle;
        state.counters["failed_exchanges"] = static_cast<double>(result.failed);
    }
}
BENCHMARK(BM_FourChannels)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FourChannelsAt1s(benchmark::State& state) {
    const int seconds = EnvInt("ORVF_BENCH_HOLD_SECONDS", 0);
    if (seconds <= 0) {
        state.SkipWithError("ORVF_BENCH_HOLD_SECONDS not set");
        return;
    }
    for (auto _ : state) {
        const std::int64_t process_start = ProcessCpuNs();
        const auto wall_start = SteadyClock::now();
        const auto result = RunFourChannels(seconds, std::chrono::seconds(1), std::chrono::seconds(1));
        const double wall_s = std::chrono::duration<double>(SteadyClock::now() - wall_start).count();
        state.counters["cpu_us_per_cycle"] = result.cpu_us_per_cycle;
        // The four cycling threads' own time per second of the run: the
        // poller's side alone, without the simulator.
        state.counters["poller_cpu_pct"] = result.cpu_us_per_cycle * kChannels / 1e4;
        state.counters["process_cpu_pct"] = (ProcessCpuNs() - process_start) / 1e9 / wall_s * 100.0;
        state.counters["rss_end_kib"] = static_cast<double>(result.rss_kib.back());
        state.counters["hwm_kib"] = static_cast<double>(StatusKib("VmHWM"));
        state.counters["failed_exchanges"] = static_cast<double>(result.failed);
    }
}
BENCHMARK(BM_FourChannelsAt1s)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
