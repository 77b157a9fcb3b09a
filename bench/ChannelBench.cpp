// Channels of 31 Modbus RTU meters, 40 holding registers each
// (bench/BenchMeter40.xml), against the simulated communication daemon in
// this process.
//
//   BM_ChannelCycle/silent:0   one channel's cycle driven by hand the way the
//                              controller drives it (every device's port entry
//                              and query in one request, one exchange on this
//                              thread, every result slot judged and decoded),
//                              back to back: processor time per cycle, build
//                              and decode time per device
//   BM_ChannelCycle/silent:1   the same with every device silent (time-out bit)
//   BM_ChannelCycle/silent:2   and with no device behind any address
//   BM_ControllerAt1s/silent:N the channel controller itself at a reception
//                              interval of 1 s: cycle period p50 and p99, its
//                              two threads' processor time per cycle,
//                              exchanges per cycle (re-polls of silent devices)
//   BM_FourChannels            4 controllers x 31 devices at interval 0 until
//                              each has run 10 000 cycles, resident size and
//                              heap in use sampled every 250 ms (the samples
//                              go to standard error)
//   BM_FourChannelsAt1s        4 controllers at 1 s for ORVF_BENCH_HOLD_SECONDS
//                              (off when unset), for measuring the process from
//                              outside beside another poller
//
// Processor times are thread clocks of the threads that do the polling: this
// thread for the hand-driven cycle (the exchange runs on it, so its socket
// calls count), the cycle and worker threads of each controller; the
// simulator's threads never count. Environment: ORVF_BENCH_PERIOD_CYCLES
// (cycles at 1 s, default 30), ORVF_BENCH_LONG_CYCLES (cycles per channel of
// BM_FourChannels, default 10000), ORVF_BENCH_HOLD_SECONDS.

#include <malloc.h>
#include <pthread.h>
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
#include <functional>
#include <limits>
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
#include "rs485/RS485ChannelController.h"
#include "rs485/RS485ChannelStateLogging.h"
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
std::string PlantSettings(int interval_seconds) {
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
                    "\"><baudRate>3</baudRate><receptionInterval>" + std::to_string(interval_seconds) +
                    "</receptionInterval><ipAddressSubnetAddress/>"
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

// The root's daemon settings and definition, once for the whole run.
void SetUpRoot() {
    static const bool done = [] {
        orvf_bench::Env();
        orvf::LoggerLog::SetLevel(5);
        const std::string socket = orvf::FileUtil::Rooted(kSocketSetting);
        std::filesystem::create_directories(std::filesystem::path(socket).parent_path());
        orvf::LoggerSettingXmlManager::GetInstance()->SetValue("ComSocketPath", kSocketSetting);
        const std::string folder = orvf::FileUtil::GetDeviceXmlDirPath();
        orvf::FileUtil::CreateDirectory(folder, true);
        std::ofstream(folder + "/" + kDefinitionName + ".xml", std::ios::binary | std::ios::trunc) << Definition();
        return true;
    }();
    (void)done;
}

// The plant settings with the channels' reception interval.
void LoadPlant(int interval_seconds) {
    SetUpRoot();
    auto tree = orvf::XmlNode::ParseString(PlantSettings(interval_seconds));
    if (!tree || !orvf::SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(std::move(tree))) {
        std::fprintf(stderr, "the bench plant does not load\n");
        std::exit(1);
    }
}

std::unique_ptr<orvfsim::OrvfcdSimulator> StartSimulator(Devices devices, int interval_seconds = 1) {
    LoadPlant(interval_seconds);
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
                if (device->GetMeasurementDevice()->GetMeasurementValue("01", std::to_string(111000 + reg))) ++count;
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

// The daemon's logging state, noting when each cycle starts and the
// processor clocks of the controller's two threads: the cycle thread builds
// the request (PrepareCycle runs on it), the worker exchanges it and hands
// the result slots to the devices (OnCycleComplete runs on it).
class TimedLoggingState : public orvf::RS485ChannelStateLogging {
public:
    explicit TimedLoggingState(std::shared_ptr<SummaryServices> services) : services_(std::move(services)) {}

    void PrepareCycle(orvf::RS485ChannelController& controller) override {
        NoteThread(cycle_clock_, cycle_known_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (record_starts_) starts_.push_back(SteadyClock::now());
        }
        ++cycles_;
        orvf::RS485ChannelStateLogging::PrepareCycle(controller);
    }
    void OnCycleComplete(orvf::RS485ChannelController& controller) override {
        NoteThread(worker_clock_, worker_known_);
        // At 1 s a one-minute summary takes its snapshot every 60 cycles.
        if (++completions_ % kCyclesPerSummary == 0) services_->TakeSnapshots();
        orvf::RS485ChannelStateLogging::OnCycleComplete(controller);
    }

    int Cycles() const { return cycles_.load(); }
    // Both threads' processor time so far; call while the controller runs.
    std::int64_t ThreadsCpuNs() const {
        std::int64_t total = 0;
        if (cycle_known_.load()) total += ClockNs(cycle_clock_);
        if (worker_known_.load()) total += ClockNs(worker_clock_);
        return total;
    }
    void RecordStarts(bool on) {
        std::lock_guard<std::mutex> lock(mutex_);
        record_starts_ = on;
    }
    std::vector<SteadyClock::time_point> Starts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return starts_;
    }

private:
    static void NoteThread(clockid_t& clock, std::atomic<bool>& known) {
        if (known.load()) return;
        if (::pthread_getcpuclockid(::pthread_self(), &clock) == 0) known = true;
    }
    static std::int64_t ClockNs(clockid_t clock) {
        timespec now{};
        if (::clock_gettime(clock, &now) != 0) return 0;
        return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    const std::shared_ptr<SummaryServices> services_;
    clockid_t cycle_clock_{};
    clockid_t worker_clock_{};
    std::atomic<bool> cycle_known_{false};
    std::atomic<bool> worker_known_{false};
    std::atomic<int> cycles_{0};
    int completions_ = 0;  // worker thread only
    mutable std::mutex mutex_;
    bool record_starts_ = false;
    std::vector<SteadyClock::time_point> starts_;
};

// Real channel controllers of the first `channels` channels of the loaded
// plant, started; stopped when this goes.
class Controllers {
public:
    explicit Controllers(int channels) {
        const auto& entries = orvf::SystemSettingXmlManager::GetInstance()->GetChannelList()->GetChannels();
        for (int i = 0; i < channels; ++i) {
            auto services = std::make_shared<SummaryServices>();
            auto state = std::make_unique<TimedLoggingState>(services);
            states_.push_back(state.get());
            auto controller = std::make_unique<orvf::RS485ChannelController>(
                orvf::LoggingInfoChannel::Create(*entries.at(static_cast<std::size_t>(i))), services,
                std::make_shared<orvf::RS485OutputControl>());
            controller->SetChannelState(std::move(state));
            controllers_.push_back(std::move(controller));
        }
        for (auto& controller : controllers_) controller->Start();
    }
    ~Controllers() {
        for (auto& controller : controllers_) controller->Stop();
    }
    TimedLoggingState& State(int i) { return *states_.at(static_cast<std::size_t>(i)); }
    orvf::RS485ChannelController& Controller(int i) { return *controllers_.at(static_cast<std::size_t>(i)); }
    int Count() const { return static_cast<int>(controllers_.size()); }
    int FewestCycles() const {
        int fewest = std::numeric_limits<int>::max();
        for (const auto* state : states_) fewest = std::min(fewest, state->Cycles());
        return fewest;
    }
    std::int64_t ThreadsCpuNs() const {
        std::int64_t total = 0;
        for (const auto* state : states_) total += state->ThreadsCpuNs();
        return total;
    }
    int TotalCycles() const {
        int total = 0;
        for (const auto* state : states_) total += state->Cycles();
        return total;
    }
    // Values of channel i's devices decoded into the catalogue.
    int DecodedValues(int i) {
        int count = 0;
        for (const auto& device : Controller(i).GetDeviceControllers()) {
            for (int reg = 0; reg < kRegisters; ++reg) {
                if (device->GetMeasurementDevice()->GetMeasurementValue("01", std::to_string(111000 + reg))) ++count;
            }
        }
        return count;
    }

private:
    std::vector<TimedLoggingState*> states_;
    std::vector<std::unique_ptr<orvf::RS485ChannelController>> controllers_;
};

bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = SteadyClock::now() + limit;
    while (!done()) {
        if (SteadyClock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// One channel's controller at a reception interval of 1 s: the cycle period
// (from one cycle's start to the next), and the controller's processor time
// per cycle, its two threads together. Silent devices are asked again up to
// twice within the interval, as the channel does.
void BM_ControllerAt1s(benchmark::State& state) {
    const int cycles = std::max(2, EnvInt("ORVF_BENCH_PERIOD_CYCLES", 30));
    const auto devices = static_cast<Devices>(state.range(0));
    const auto simulator = StartSimulator(devices, 1);
    for (auto _ : state) {
        Controllers controllers(1);
        TimedLoggingState& timed = controllers.State(0);
        // The first cycle attaches the devices' summary records.
        if (!WaitUntil([&] { return timed.Cycles() >= 2; }, std::chrono::seconds(30))) {
            state.SkipWithError("the controller does not cycle");
            return;
        }
        if (devices == Devices::kAnswering && controllers.DecodedValues(0) != kDevices * kRegisters) {
            state.SkipWithError(("decoded " + std::to_string(controllers.DecodedValues(0)) + " values").c_str());
            return;
        }
        timed.RecordStarts(true);
        const int first = timed.Cycles();
        const std::int64_t cpu_start = timed.ThreadsCpuNs();
        const std::size_t exchanges_start = simulator->ExchangeCount();
        WaitUntil([&] { return timed.Cycles() >= first + cycles; }, std::chrono::seconds(cycles * 3 + 30));
        const std::int64_t cpu_end = timed.ThreadsCpuNs();
        const int done = timed.Cycles() - first;
        const std::size_t exchanges = simulator->ExchangeCount() - exchanges_start;
        const auto starts = timed.Starts();
        std::vector<double> periods_ms;
        for (std::size_t i = 1; i < starts.size(); ++i) {
            periods_ms.push_back(std::chrono::duration<double, std::milli>(starts[i] - starts[i - 1]).count());
        }
        state.counters["period_p50_ms"] = Percentile(periods_ms, 0.50);
        state.counters["period_p99_ms"] = Percentile(periods_ms, 0.99);
        state.counters["cpu_us_per_cycle"] = (cpu_end - cpu_start) / 1e3 / std::max(1, done);
        state.counters["exchanges_per_cycle"] = static_cast<double>(exchanges) / std::max(1, done);
        state.counters["cycles"] = done;
    }
}
BENCHMARK(BM_ControllerAt1s)->ArgName("silent")->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

struct ControllerRun {
    std::vector<long> rss_kib;
    std::vector<long> heap_kib;  // bytes allocated and not freed: a leak grows it, fragmentation does not
    double cpu_us_per_cycle = 0.0;  // the controllers' threads, per channel cycle
    int cycles = 0;                 // channel cycles in all
    double seconds = 0.0;
};

// Four channels' controllers until each has run `cycles` cycles (or, with
// `seconds`, for that long), the resident size sampled every `sample`.
ControllerRun RunControllers(int interval_seconds, int cycles, int seconds, std::chrono::milliseconds sample) {
    const auto simulator = StartSimulator(Devices::kAnswering, interval_seconds);
    ControllerRun run;
    Controllers controllers(kChannels);
    const auto take_sample = [&] {
        run.rss_kib.push_back(StatusKib("VmRSS"));
        run.heap_kib.push_back(static_cast<long>(::mallinfo2().uordblks / 1024));
    };
    const auto start = SteadyClock::now();
    const auto finished = [&] {
        return seconds > 0 ? SteadyClock::now() - start >= std::chrono::seconds(seconds)
                           : controllers.FewestCycles() >= cycles;
    };
    take_sample();
    const int cycles_start = controllers.TotalCycles();
    const std::int64_t cpu_start = controllers.ThreadsCpuNs();
    while (!finished()) {
        const auto until = SteadyClock::now() + sample;
        while (!finished() && SteadyClock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        take_sample();
    }
    run.cycles = controllers.TotalCycles() - cycles_start;
    run.cpu_us_per_cycle = (controllers.ThreadsCpuNs() - cpu_start) / 1e3 / std::max(1, run.cycles);
    run.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    return run;
}

void BM_FourChannels(benchmark::State& state) {
    const int cycles = std::max(1, EnvInt("ORVF_BENCH_LONG_CYCLES", 10000));
    for (auto _ : state) {
        const auto run = RunControllers(0, cycles, 0, std::chrono::milliseconds(250));
        const auto& rss = run.rss_kib;
        // The first samples still see the devices' first replies attach their
        // records; flat means no growth from a tenth of the run on.
        const std::size_t settled = std::min(rss.size() - 1, rss.size() / 10 + 1);
        const long low = *std::min_element(rss.begin() + static_cast<long>(settled), rss.end());
        const long high = *std::max_element(rss.begin() + static_cast<long>(settled), rss.end());
        std::fprintf(stderr, "four channels, VmRSS KiB every 250 ms over %d cycles per channel:", cycles);
        for (long kib : rss) std::fprintf(stderr, " %ld", kib);
        std::fprintf(stderr, "\nfour channels, heap in use KiB at the same times:");
        for (long kib : run.heap_kib) std::fprintf(stderr, " %ld", kib);
        std::fprintf(stderr, "\n");
        state.counters["cycles_per_channel"] = run.cycles / static_cast<double>(kChannels);
        state.counters["rss_start_kib"] = static_cast<double>(rss.front());
        state.counters["rss_settled_kib"] = static_cast<double>(rss[settled]);
        state.counters["rss_end_kib"] = static_cast<double>(rss.back());
        state.counters["rss_range_after_settle_kib"] = static_cast<double>(high - low);
        state.counters["hwm_kib"] = static_cast<double>(StatusKib("VmHWM"));
        state.counters["heap_settled_kib"] = static_cast<double>(run.heap_kib[settled]);
        state.counters["heap_end_kib"] = static_cast<double>(run.heap_kib.back());
        state.counters["cpu_us_per_cycle"] = run.cpu_us_per_cycle;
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
        const auto run = RunControllers(1, 0, seconds, std::chrono::seconds(1));
        state.counters["cpu_us_per_cycle"] = run.cpu_us_per_cycle;
        // The controllers' own threads per second of the run: the poller's
        // side alone, without the simulator.
        state.counters["poller_cpu_pct"] = run.cpu_us_per_cycle * run.cycles / run.seconds / 1e4;
        state.counters["cycles_per_second"] = run.cycles / run.seconds;
        state.counters["process_cpu_pct"] = (ProcessCpuNs() - process_start) / 1e9 / run.seconds * 100.0;
        state.counters["rss_end_kib"] = static_cast<double>(run.rss_kib.back());
        state.counters["hwm_kib"] = static_cast<double>(StatusKib("VmHWM"));
    }
}
BENCHMARK(BM_FourChannelsAt1s)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
