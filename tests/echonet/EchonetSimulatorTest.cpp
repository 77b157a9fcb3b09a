// The access layer against the simulated node (its own codec, objects from
// its sample file) over the scripted network: discovery, paging of more than
// 84 instances, writes that change the node, the faults switched at run time
// and chatter.

#include <gtest/gtest.h>

#include <chrono>

#include "EchonetSimulator.h"
#include "ScriptedEchonetTransport.h"
#include "echonet/EchonetLite.h"
#include "echonet/ElHost.h"
#include "echonet/stack/MidLocalObjects.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

using test::ScriptedDatagram;
using test::SentRequest;

// Requests of lite_ go to the scripted network, whose responder passes them to the simulated node
// and returns its answers as datagrams with a sender and a delay. No real socket is needed, and a
// test changes the node's behaviour through sim_ between two calls of lite_.
class EchonetSimulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        MidResetLocalObjects();
        std::string error;
        ASSERT_TRUE(sim_.LoadFile(std::string(ORVF_SOURCE_DIR) + "/tools/echonet_sim/plant.objects", &error)) << error;
        network_->SetResponder([this](const SentRequest& request) {
            std::vector<ScriptedDatagram> out;
            // Only the ECHONET Lite multicast group and the node's own address get an answer; a
            // request to another address meets silence.
            if (request.to != "224.0.23.0" && request.to != sim_.Address()) return out;
            const int chatter = sim_.Faults().chatter_per_s;
            // Chatter between the answers, at its rate, for the length of the cap.
            for (int i = 0; chatter > 0 && i < chatter * 3; ++i) {
                // At 50 per second this makes 150 datagrams with a delay of 20 ms each, from an
                // address that is not the node's.
                out.push_back({sim_.Chatter(), "10.0.0.50", 1000 / chatter});
            }
            std::vector<ScriptedDatagram> answers;
            for (auto& answer : sim_.Answer(request.data)) answers.push_back({answer.data, answer.from, answer.delay_ms});
            // The answers go in after the first quarter second of chatter: at 50 per second,
            // behind 12 datagrams. Without chatter they are the whole list.
            out.insert(chatter > 0 ? out.begin() + chatter / 4 : out.end(), answers.begin(), answers.end());
            return out;
        });
    }

    std::shared_ptr<EchonetLite::EchonetDeviceInfo> Find(const EchonetLite::DeviceList& devices, std::int32_t eoj) {
        for (auto& device : devices) {
            if (device->eoj_ == eoj) return device;
        }
        return nullptr;
    }

    // The order matters: installed_ takes network_, so it must be declared after it, and lite_
    // comes last so that it is destroyed before the network is taken away.
    TestRoot root_;
    sim::EchonetSimulator sim_{"10.0.0.40"};
    std::shared_ptr<test::ScriptedNetwork> network_ = std::make_shared<test::ScriptedNetwork>();
    test::ScriptedNetwork::Installed installed_{network_};
    EchonetLite lite_;
};

TEST_F(EchonetSimulatorTest, DiscoversReadsAndWrites) {
    auto devices = lite_.DiscoverENDev();
    ASSERT_NE(devices, nullptr);
    ASSERT_EQ(devices->size(), 3u);
    auto battery = Find(*devices, 0x027D01);
    ASSERT_NE(battery, nullptr);
    EXPECT_EQ(battery->serial_number_, "SIM-B001");
    EXPECT_EQ(battery->model_, "SIM-BATT");
    EXPECT_EQ(battery->address_, "10.0.0.40");
    auto meter = Find(*devices, 0x028801);
    ASSERT_NE(meter, nullptr);
    // The composite EA has no record type; E0 and E1 are scaled by E1.
    auto read = lite_.el_host_read_rt(meter, {0xE0, 0xE1, 0xEA});
    ASSERT_NE(read, nullptr);
    // Three properties were asked for, but only E0 and E1 give a record.
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ(read->front()->scale_, -1);
    // Least significant byte first: 00 01 00 00 is 256.
    EXPECT_EQ(read->front()->hex_text_, "00010000");

    EXPECT_TRUE(lite_.el_host_write_rt(battery, 0xE5, "0x40"));
    // Reading the value back shows that the write reached the node and was not merely accepted.
    read = lite_.el_host_read_rt(battery, {0xE5});
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->front()->hex_text_, "40");
}

// An instance list holds a count byte and 3 bytes per instance. 84 instances take 253 bytes; 85
// would need 256, more than a one-byte PDC can state, so the rest must come in further pages.
TEST_F(EchonetSimulatorTest, MoreThan84InstancesArePaged) {
    sim_.Command("extra_instances 100");
    auto devices = lite_.DiscoverENDev();
    ASSERT_NE(devices, nullptr);
    EXPECT_EQ(devices->size(), 103u);
    // The last of the added instances: 0x10 + 99 is 0x73, so 0x027D73 must have come through.
    EXPECT_NE(Find(*devices, 0x027D00 | (0x10 + 99)), nullptr);
}

TEST_F(EchonetSimulatorTest, FaultsGiveNoValue) {
    for (const char* fault : {"wrong_tid 1", "wrong_seoj 1", "wrong_sender 1", "lying_pdc 1", "late_ms 600"}) {
        // Clears the fault of the round before, so each one is tried alone.
        sim_.SetFaults({});
        ASSERT_TRUE(sim_.Command(fault));
        // The device is filled in by hand instead of being discovered, so the fault meets only the
        // read and the write under test.
        auto device = std::make_shared<EchonetLite::EchonetDeviceInfo>();
        device->eoj_ = 0x027901;
        device->address_ = "10.0.0.40";
        EXPECT_EQ(lite_.el_host_read_rt(device, {0xE1}), nullptr) << fault;
        EXPECT_FALSE(lite_.el_host_write_rt(device, 0xE5, "50")) << fault;
    }
    sim_.SetFaults({});
    sim_.Command("sna_opc0 1");
    auto device = std::make_shared<EchonetLite::EchonetDeviceInfo>();
    device->eoj_ = 0x027901;
    device->address_ = "10.0.0.40";
    auto read = lite_.el_host_read_rt(device, {0xE1});
    ASSERT_NE(read, nullptr);
    // Unlike the faults above, this one does yield a record, but one without data. Callers must
    // therefore test data_ as well as the returned list.
    EXPECT_EQ(read->front()->data_, nullptr);
}

TEST_F(EchonetSimulatorTest, ChatterDoesNotStretchAnExchange) {
    sim_.Command("chatter_per_s 50");
    auto device = std::make_shared<EchonetLite::EchonetDeviceInfo>();
    device->eoj_ = 0x027901;
    device->address_ = "10.0.0.40";
    const auto start = std::chrono::steady_clock::now();
    auto read = lite_.el_host_read_rt(device, {0xE1});
    ASSERT_NE(read, nullptr);
    // 39 30 00 00 is 0x3039, or 12345: the node's value, not something taken from the chatter.
    EXPECT_EQ(read->front()->hex_text_, "39300000");
    // The chatter goes on long after the answer, so an exchange that started its wait afresh at
    // each foreign datagram would run past the cap.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ElHost::kCapMs));
}

}  // namespace
}  // namespace orvf
