// The access layer against echonet-lite devices (independent code) in private
// network namespaces joined by a bridge (tools/echonet_netns.sh): a storage
// battery and a solar inverter on nodes of their own, the host layer in a
// third namespace. Needs root, ip netns and the npm package; skipped otherwise.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <utility>
#include <sstream>

#include "EchonetSimulator.h"
#include "EchonetNamespaceSupport.h"
#include "echonet/EchonetLite.h"
#include "echonet/ElHost.h"
#include "echonet/stack/MidLocalObjects.h"
#include "foundation/ProcessRunner.h"
#include "support/TestRoot.h"
#include "support/WaitFor.h"

namespace orvf {
namespace {

const std::string kScript = std::string(ORVF_SOURCE_DIR) + "/tools/echonet_netns.sh";
// How long the searches may take to see every node's answers on a loaded
// machine: a search ends after half a second without an answer.
constexpr std::chrono::seconds kAnswers{150};
constexpr std::chrono::milliseconds kLoadedAnswerWait{3000};

class EchonetNamespaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string reason = test::EchonetNamespaceSkipReason();
        if (!reason.empty()) GTEST_SKIP() << reason;
        prefix_ = "e" + std::to_string(::getpid() % 100000);
        ProcessRunner runner;
        std::vector<std::string> argv{kScript, "up", prefix_};
        if (WithSimulator()) argv.push_back(ORVF_ECHONET_SIM);
        const auto result = runner.Run(argv, true, 65536, std::chrono::seconds(30));
        ASSERT_EQ(result.exit_status, 0) << result.output;
        up_ = true;
        std::istringstream lines(result.output);
        std::string kind, a, b, c, d;
        while (lines >> kind) {
            if (kind == "host") {
                lines >> host_ns_ >> a;
            } else {
                lines >> a >> b >> c >> d;
                serials_[a] = d;
                addresses_[a] = c;
            }
        }
        MidResetLocalObjects();
        // The nodes are programs of their own, which a loaded machine may
        // not run within half a second: their answers are waited for longer.
        ElHost::SetAnswerWaitForTest(kLoadedAnswerWait);
    }
    void TearDown() override {
        ElHost::SetAnswerWaitForTest(std::chrono::milliseconds(0));
        if (!up_) return;
        ProcessRunner runner;
        runner.Run({kScript, "down", prefix_}, false, 0, std::chrono::seconds(30));
    }

    virtual bool WithSimulator() const { return false; }

    // Switches a fault of the simulated node and waits until it took it.
    void SimCommand(const std::string& line) {
        {
            std::ofstream in("/run/" + prefix_ + "sim.in");
            in << line << "\n";
        }
        EXPECT_TRUE(WaitFor(
            [&] {
                std::ifstream log("/run/" + prefix_ + "sim.log");
                std::stringstream text;
                text << log.rdbuf();
                return text.str().find("echonet_sim: " + line + " ok") != std::string::npos;
            },
            std::chrono::seconds(10)))
            << line;
    }

    // The devices of every search until `enough` holds for them, each
    // device (address and object) once; no search may list one twice.
    template <class Enough>
    std::shared_ptr<EchonetLite::DeviceList> SearchUntil(EchonetLite& lite, Enough enough) {
        auto found = std::make_shared<EchonetLite::DeviceList>();
        std::set<std::pair<std::string, std::int32_t>> known;
        EXPECT_TRUE(WaitFor(
            [&] {
                const auto devices = lite.DiscoverENDev();
                std::set<std::pair<std::string, std::int32_t>> in_this_search;
                for (const auto& device : devices ? *devices : EchonetLite::DeviceList()) {
                    const auto key = std::make_pair(device->address_, device->eoj_);
                    EXPECT_TRUE(in_this_search.insert(key).second) << device->address_ << " " << device->eoj_;
                    if (known.insert(key).second) found->push_back(device);
                }
                return enough(*found);
            },
            kAnswers));
        return found;
    }

    static std::shared_ptr<EchonetLite::EchonetDeviceInfo> Find(const EchonetLite::DeviceList& devices,
                                                                const std::string& type) {
        for (auto& device : devices) {
            if (device->dev_type_ == type) return device;
        }
        return nullptr;
    }

    TestRoot root_;
    std::string prefix_;
    bool up_ = false;
    std::string host_ns_;
    std::map<std::string, std::string> serials_, addresses_;
};

TEST_F(EchonetNamespaceTest, DiscoversReadsAndWritesEchonetLiteDevices) {
    test::InNamespace inside(host_ns_);
    ASSERT_TRUE(inside.Entered());
    EchonetLite lite;
    // A node whose answers come after a search's window (a loaded machine)
    // is found by a later search: searched until both were seen.
    const auto devices = SearchUntil(lite, [](const EchonetLite::DeviceList& found) { return found.size() >= 2u; });
    ASSERT_EQ(devices->size(), 2u);
    auto battery = Find(*devices, "StorageBattery");
    auto solar = Find(*devices, "HouseHoldSolarPowerGeneration");
    ASSERT_NE(battery, nullptr);
    ASSERT_NE(solar, nullptr);
    EXPECT_EQ(battery->serial_number_, serials_["battery"]);
    EXPECT_EQ(battery->model_, "ELBATT-01");
    EXPECT_EQ(battery->manufacture_code_, "0x000077");
    EXPECT_EQ(battery->address_, addresses_["battery"]);
    EXPECT_EQ(solar->serial_number_, serials_["solar"]);
    EXPECT_EQ(solar->model_, "ELPV-01");
    EXPECT_EQ(solar->address_, addresses_["solar"]);

    // The get property map in list form: 15 entries.
    auto map = lite.el_host_read_rt(battery, {0x9F});
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->front()->data_, nullptr);
    EXPECT_EQ(map->front()->size_, 16);
    EXPECT_EQ(map->front()->data_->data[0], 15);

    auto current = lite.el_host_read_rt(battery, {0xCA});
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->front()->hex_text_, "6400c800");
    EXPECT_EQ(current->front()->unit_, "A");
    EXPECT_EQ(current->front()->scale_, 1);
    auto energy = lite.el_host_read_rt(solar, {0xE1});
    ASSERT_NE(energy, nullptr);
    EXPECT_EQ(energy->front()->hex_text_, "39300000");
    EXPECT_EQ(energy->front()->scale_, 3);
    EXPECT_EQ(energy->front()->serial_number_, serials_["solar"]);

    // A write to the battery leaves the inverter as it was.
    EXPECT_TRUE(lite.el_host_write_rt(battery, 0xE5, "20"));
    auto written = lite.el_host_read_rt(battery, {0xE5});
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->front()->hex_text_, "14");
    auto other = lite.el_host_read_rt(solar, {0xE5});
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->front()->hex_text_, "64");
}

class EchonetNamespaceSimulatorTest : public EchonetNamespaceTest {
protected:
    bool WithSimulator() const override { return true; }
};

TEST_F(EchonetNamespaceSimulatorTest, PagesManyInstancesAndBoundsChatter) {
    SimCommand("extra_instances 90");
    SimCommand("chatter_per_s 50");
    test::InNamespace inside(host_ns_);
    ASSERT_TRUE(inside.Entered());
    EchonetLite lite;
    const auto from_sim = [this](const EchonetLite::DeviceList& found) {
        std::size_t count = 0;
        for (auto& device : found) count += device->address_ == addresses_["sim"] ? 1 : 0;
        return count;
    };
    const auto devices = SearchUntil(
        lite, [&](const EchonetLite::DeviceList& found) { return from_sim(found) >= 93u && found.size() >= 95u; });
    EXPECT_EQ(from_sim(*devices), 93u);  // its battery, inverter and meter, and 90 more batteries
    EXPECT_EQ(devices->size(), 95u);

    // Steady multicast chatter does not stretch a read past its cap.
    ElHost::SetAnswerWaitForTest(std::chrono::milliseconds(0));
    auto solar = Find(*devices, "HouseHoldSolarPowerGeneration");
    ASSERT_NE(solar, nullptr);
    // Read until the inverter answers one; none takes longer than the cap.
    std::chrono::steady_clock::duration longest{0};
    EXPECT_TRUE(WaitFor(
        [&] {
            const auto start = std::chrono::steady_clock::now();
            const bool read = lite.el_host_read_rt(solar, {0xE1}) != nullptr;
            longest = std::max(longest, std::chrono::steady_clock::now() - start);
            return read;
        },
        kAnswers));
    EXPECT_LT(longest, std::chrono::milliseconds(ElHost::kCapMs));
}

}  // namespace
}  // namespace orvf
