// The host and access layers against scripted nodes: search, typed and
// scaled reads, writes from value texts, the faults an answer can carry and
// the serialisation of the exchanges.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "EchonetStackTestSupport.h"
#include "ScriptedEchonetTransport.h"
#include "echonet/EchonetLite.h"
#include "echonet/ElHost.h"
#include "echonet/stack/MidFrame.h"
#include "echonet/stack/MidLocalObjects.h"
#include "foundation/TextCleaner.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

using test::Bytes;
using test::Hex;
using test::ScriptedDatagram;
using test::ScriptedNetwork;
using test::ScriptedNode;
using test::SentRequest;

// Object codes are three bytes: class group, class and instance. 0x027D01 is group 02, class 7D,
// instance 01.
constexpr std::uint32_t kBattery = 0x027D01;
constexpr std::uint32_t kSolar = 0x027901;
constexpr std::uint32_t kMeter = 0x028801;

// The own_maker flag changes the maker code of the battery object only; the node profile at
// 0x0EF001 keeps 000006. Property values are in network byte order, so 0xCA holds the two 16-bit
// numbers 100 and 200.
ScriptedNode BatteryNode(const std::string& address, const std::string& serial, bool own_maker = false) {
    ScriptedNode node;
    node.address = address;
    node.objects[0x0EF001] = {{0x8A, {0x00, 0x00, 0x06}}, {0x82, {0x01, 0x0D, 0x01, 0x00}}};
    node.objects[kBattery] = {
        {0x8A, own_maker ? std::vector<std::uint8_t>{0x00, 0x00, 0x7E} : std::vector<std::uint8_t>{0x00, 0x00, 0x06}},
        {0x82, {0x00, 0x00, 'J', 0x00}},
        {0x83, Bytes("FE00000600000000000000000000000001")},
        {0x8C, test::Text("BATT-1", 12)},
        {0x8D, test::Text(serial, 12)},
        {0xE5, {50}},
        {0xCA, {0x00, 0x64, 0x00, 0xC8}},
    };
    // Finish comes after the objects are filled in; a test that adds an object or changes a text
    // in the returned node calls it again.
    node.Finish();
    return node;
}

ScriptedNode SolarNode(const std::string& address, const std::string& serial) {
    ScriptedNode node;
    node.address = address;
    node.objects[0x0EF001] = {{0x8A, {0x00, 0x00, 0x08}}};
    // 0xE0 is 500 and 0xE1 is 12345 (0x3039). The identifier in 0x83 has just 12 bytes against the
    // battery's 17, which the search test relies on to get an empty identification number.
    node.objects[kSolar] = {
        {0x8A, {0x00, 0x00, 0x08}},   {0x82, {0x00, 0x00, 'K', 0x00}}, {0x83, Bytes("00112233445566778899AABB")},
        {0x8C, test::Text("PV-9", 12)}, {0x8D, test::Text(serial, 12)}, {0xE0, {0x01, 0xF4}},
        {0xE1, {0x00, 0x00, 0x30, 0x39}},
    };
    node.Finish();
    return node;
}

ScriptedNode MeterNode(const std::string& address) {
    ScriptedNode node;
    node.address = address;
    node.objects[0x0EF001] = {};
    node.objects[kMeter] = {{0x8A, {0x00, 0x00, 0x16}}, {0x8D, test::Text("M1", 12)}, {0xE0, {0x00, 0x00, 0x01, 0x00}},
                            {0xE1, {0x0A}},           {0xE7, {0x00, 0x00, 0x02, 0x00}}};
    node.Finish();
    return node;
}

// Builds a target by hand so that reads and writes need no search first. Reads get by with the
// object code and address; type and maker code are filled in for the write test.
std::shared_ptr<EchonetLite::EchonetDeviceInfo> Device(std::uint32_t eoj, const std::string& address,
                                                       const std::string& type = "", const std::string& maker = "") {
    auto device = std::make_shared<EchonetLite::EchonetDeviceInfo>();
    device->eoj_ = static_cast<std::int32_t>(eoj);
    device->address_ = address;
    device->dev_type_ = type;
    device->manufacture_code_ = maker;
    return device;
}

class EchonetAccessTest : public ::testing::Test {
protected:
    // The local objects are reached through free functions rather than through the fixture, so
    // what one test stores there could reach the next without this reset.
    void SetUp() override { MidResetLocalObjects(); }
    std::string Log() { return log_.Finish(); }

    TestRoot root_;
    LogCapture log_;
    test::StackPrintCapture printed_;
    // Member order matters from here on: installed_ is built from network_, and since members are
    // destroyed in reverse, lite_ goes first, then the installation, then the network.
    std::shared_ptr<ScriptedNetwork> network_ = std::make_shared<ScriptedNetwork>();
    ScriptedNetwork::Installed installed_{network_};
    EchonetLite lite_;
};

TEST_F(EchonetAccessTest, SearchWithoutNodesSendsOneGetAndFindsNothing) {
    EXPECT_EQ(lite_.DiscoverENDev(), nullptr);
    auto sent = network_->Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].to, "224.0.23.0");
    // After two header bytes and a two-byte TID come the source object 0EF001, the destination
    // object 0EF001, service 62 (Get) and a property count of 1. The property asked for, D6, is
    // the node's instance list.
    EXPECT_EQ(Hex(sent[0].data.data() + 4, 8), "0ef0010ef0016201");
    EXPECT_EQ(sent[0].data[12], 0xD6);
    EXPECT_NE(Log().find("<hostApp_run>:el_host_rcv() err Timeout."), std::string::npos);
}

TEST_F(EchonetAccessTest, SearchDescribesEveryDeviceOfEveryNode) {
    struct Case {
        std::vector<ScriptedNode> nodes;
        std::vector<std::string> expected;  // type/serial/address
    };
    // One node with two objects at one address. The solar node's own address is left empty because
    // only its object is copied, and Finish is needed again after the addition.
    auto both = BatteryNode("10.0.0.11", "B-0001");
    both.objects[kSolar] = SolarNode("", "S-0001").objects[kSolar];
    both.Finish();
    const std::vector<Case> cases = {
        // In the order of the node's instance list.
        {{both}, {"HouseHoldSolarPowerGeneration/S-0001/10.0.0.11", "StorageBattery/B-0001/10.0.0.11"}},
        {{BatteryNode("10.0.0.11", "B-0002"), SolarNode("10.0.0.12", "S-0002")},
         {"StorageBattery/B-0002/10.0.0.11", "HouseHoldSolarPowerGeneration/S-0002/10.0.0.12"}},
    };
    for (const Case& c : cases) {
        network_->SetResponder(test::Nodes(c.nodes));
        auto devices = lite_.DiscoverENDev();
        ASSERT_NE(devices, nullptr);
        std::vector<std::string> got;
        for (auto& d : *devices) got.push_back(d->dev_type_ + "/" + d->serial_number_ + "/" + d->address_);
        EXPECT_EQ(got, c.expected);
    }
    // The responder of the last case is still installed, so the battery node comes first and the
    // solar node last.
    auto devices = lite_.DiscoverENDev();
    const auto& battery = *devices->front();
    EXPECT_EQ(battery.model_, "BATT-1");
    EXPECT_EQ(battery.version_, "J");
    EXPECT_EQ(battery.eoj_, static_cast<std::int32_t>(kBattery));
    EXPECT_EQ(battery.class_group_code_, 0x02);
    EXPECT_EQ(battery.class_code_, 0x7D);
    EXPECT_EQ(battery.manufacture_code_, "0x000006");
    EXPECT_EQ(battery.identification_no_, "0xFE00000600000000000000000000000001");
    EXPECT_EQ(devices->back()->identification_no_, "");  // 12 bytes
    EXPECT_EQ(devices->back()->virtual_pcs_value_, -1);
    // Every object was asked by unicast at its node's address.
    for (const SentRequest& request : network_->Sent()) {
        // Byte 7 starts the destination object code, and 0x0E there marks a profile object. The
        // multicast address is therefore allowed for the node profile but not for a device object.
        if (request.data[7] != 0x0E && request.to == "224.0.23.0") ADD_FAILURE() << "object asked by multicast";
    }
}

// A device's own texts are cleaned where they enter: a control byte or a
// byte that is no UTF-8 becomes U+FFFD, and the search's log line shows the
// rest escaped, so no device can start a log line of its own.
TEST_F(EchonetAccessTest, DeviceTextsAreCleanedWhereTheyEnter) {
    auto node = BatteryNode("10.0.0.11", "B\n[E] x\x01\xFF");
    node.objects[kBattery][0x8C] = test::Text("BATT\r\x02", 12);
    node.Finish();
    network_->SetResponder(test::Nodes({node}));
    auto devices = lite_.DiscoverENDev();
    ASSERT_NE(devices, nullptr);
    ASSERT_EQ(devices->size(), 1u);
    const std::string replacement = TextCleaner::kReplacement;
    // 0x01 and 0xFF become one replacement each. The line feed and the carriage return stay in the
    // stored value, so the log line has to escape them itself, as the two checks on the log show.
    EXPECT_EQ(devices->front()->serial_number_, "B\n[E] x" + replacement + replacement);
    EXPECT_EQ(devices->front()->model_, "BATT\r" + replacement);
    const std::string log = Log();
    EXPECT_NE(log.find("SrllNumber_ = [B\\n[E] x"), std::string::npos) << log;
    EXPECT_EQ(log.find("\n[E] x"), std::string::npos) << log;
}

TEST_F(EchonetAccessTest, OwnMulticastIsDroppedSilentlyAndForeignGarbageIsLogged) {
    const auto node = BatteryNode("10.0.0.11", "B-1");
    network_->SetResponder([node](const SentRequest& request) {
        std::vector<ScriptedDatagram> out;
        if (request.to == "224.0.23.0") out.push_back({request.data, "10.0.0.1", 0});
        auto answer = node.Answer(request.data);
        if (!answer.empty()) out.push_back({answer, node.address, 0});
        return out;
    });
    ASSERT_NE(lite_.DiscoverENDev(), nullptr);
    EXPECT_EQ(LogCapture::Count(Log(), "MidRcvDevChk err"), 0u);
}

TEST_F(EchonetAccessTest, ReadGivesTypedScaledValuesPerClass) {
    network_->SetResponder(test::Nodes({BatteryNode("10.0.0.11", "B-1"), SolarNode("10.0.0.12", "S-1"),
                                        MeterNode("10.0.0.13")}));
    auto solar = lite_.el_host_read_rt(Device(kSolar, "10.0.0.12"), {0xE1});
    ASSERT_NE(solar, nullptr);
    ASSERT_EQ(solar->size(), 1u);
    const auto& e1 = *solar->front();
    EXPECT_EQ(e1.type_name_, "uint32");
    EXPECT_EQ(e1.size_, 4);
    // The node sends 00 00 30 39 and the text shows the bytes reversed, in little-endian host
    // order. The value is 12345 unscaled; the scale of 3 is handed over separately.
    EXPECT_EQ(e1.hex_text_, "39300000");
    EXPECT_EQ(e1.unit_, "kWh");
    EXPECT_EQ(e1.scale_, 3);
    EXPECT_EQ(e1.eoj_text_, "027901");
    EXPECT_EQ(e1.manufacture_code_, "000008");
    EXPECT_EQ(e1.serial_number_, "S-1");
    EXPECT_EQ(network_->Sent().back().to, "10.0.0.12");
    // A count of 3 for one requested property: the read adds 8A and 8D, each with length 0, to
    // fill in the maker code and serial number. The result list still holds just the property that
    // was asked for.
    EXPECT_EQ(Hex(network_->Sent().back().data.data() + 11, 7), "03e1008a008d00");

    auto battery = lite_.el_host_read_rt(Device(kBattery, "10.0.0.11"), {0xCA});
    ASSERT_NE(battery, nullptr);
    EXPECT_EQ(battery->front()->unit_, "A");
    EXPECT_EQ(battery->front()->scale_, 1);
    EXPECT_EQ(battery->front()->type_name_, "uint16");

    auto meter = lite_.el_host_read_rt(Device(kMeter, "10.0.0.13"), {0xE0, 0xE1});
    ASSERT_NE(meter, nullptr);
    ASSERT_EQ(meter->size(), 2u);
    for (auto& p : *meter) EXPECT_EQ(p->scale_, -1) << int(p->epc_);
    // The scripted meter does hold E7, yet the read yields null. EPC 0x10 fails too, and the log
    // names the EPC check as the reason.
    EXPECT_EQ(lite_.el_host_read_rt(Device(kMeter, "10.0.0.13"), {0xE7}), nullptr);
    EXPECT_EQ(lite_.el_host_read_rt(Device(kSolar, "10.0.0.12"), {0x10}), nullptr);
    EXPECT_NE(Log().find("<el_host_read_rt>:epc vl chk err  eoj[0x27901]rEpc = [0x10]"), std::string::npos);
}

TEST_F(EchonetAccessTest, GetSnaIsAcceptedWithoutTheMissingValue) {
    auto node = SolarNode("10.0.0.12", "S-1");
    // The value is removed from the finished node, so the answer can supply E1 but not E0.
    node.objects[kSolar].erase(0xE0);
    network_->SetResponder(test::Nodes({node}));
    auto read = lite_.el_host_read_rt(Device(kSolar, "10.0.0.12"), {0xE0, 0xE1});
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->size(), 2u);
    // A missing property keeps its place in the result, in request order, with an empty type name
    // and null data. Callers have to test data_ before they use an entry.
    EXPECT_EQ(read->front()->type_name_, "");
    EXPECT_EQ(read->front()->data_, nullptr);
    EXPECT_EQ(read->back()->hex_text_, "39300000");
}

TEST_F(EchonetAccessTest, TidWrapsAndTheWrappedRequestIsAnswered) {
    network_->SetResponder(test::Nodes({SolarNode("10.0.0.12", "S-1")}));
    // The TID is a 16-bit counter held by ElHost itself, not by one EchonetLite. 65535 goes out as
    // ffff, the next is 0, and looking at NextTid does not use a number up, since the following
    // request carries 0000.
    ElHost::SetNextTid(65535);
    EXPECT_NE(lite_.el_host_read_rt(Device(kSolar, "10.0.0.12"), {0xE1}), nullptr);
    EXPECT_EQ(ElHost::NextTid(), 0);
    EXPECT_EQ(Hex(network_->Sent().back().data.data() + 2, 2), "ffff");
    EXPECT_NE(lite_.el_host_read_rt(Device(kSolar, "10.0.0.12"), {0xE1}), nullptr);
    EXPECT_EQ(Hex(network_->Sent().back().data.data() + 2, 2), "0000");
}

// Each fault arrives before the right answer: the read must give the right
// answer's values, never the fault's.
TEST_F(EchonetAccessTest, FaultyAnswersAreDropped) {
    const auto node = SolarNode("10.0.0.12", "S-1");
    // Same address and object as the real node but a different serial number, so the serial number
    // in the result tells which of the two answers was used.
    auto liar = SolarNode("10.0.0.12", "LIAR");
    struct Fault {
        const char* name;
        std::function<ScriptedDatagram(std::vector<std::uint8_t>)> make;  // from the right answer
    };
    // The offsets follow the frame: byte 3 is the low TID byte, 6 the instance of the source
    // object, 10 the service and 13 the length of the first property. A length of 0x40 claims 64
    // bytes, more than the frame has left. Cutting to 14 bytes ends the frame right after that
    // length, and service 0x62 turns the answer into a request.
    const std::vector<Fault> faults = {
        {"wrong TID", [](std::vector<std::uint8_t> a) { a[3] ^= 0x55; return ScriptedDatagram{a, "10.0.0.12", 0}; }},
        {"wrong SEOJ", [](std::vector<std::uint8_t> a) { a[6] = 0x02; return ScriptedDatagram{a, "10.0.0.12", 0}; }},
        {"wrong sender", [](std::vector<std::uint8_t> a) { return ScriptedDatagram{a, "10.0.0.99", 0}; }},
        {"lying PDC", [](std::vector<std::uint8_t> a) { a[13] = 0x40; return ScriptedDatagram{a, "10.0.0.12", 0}; }},
        {"cut short", [](std::vector<std::uint8_t> a) { a.resize(14); return ScriptedDatagram{a, "10.0.0.12", 0}; }},
        {"no EHD", [](std::vector<std::uint8_t> a) { a[0] = 0x20; return ScriptedDatagram{a, "10.0.0.12", 0}; }},
        {"request ESV", [](std::vector<std::uint8_t> a) { a[10] = 0x62; return ScriptedDatagram{a, "10.0.0.12", 0}; }},
    };
    for (const Fault& fault : faults) {
        network_->SetResponder([&](const SentRequest& request) {
            auto lie = liar.Answer(request.data);
            // The altered answer is listed first, so it is received while the read is still
            // waiting and the correct one follows.
            return std::vector<ScriptedDatagram>{fault.make(lie), {node.Answer(request.data), node.address, 0}};
        });
        auto read = lite_.el_host_read_rt(Device(kSolar, "10.0.0.12"), {0xE1});
        ASSERT_NE(read, nullptr) << fault.name;
        EXPECT_EQ(read->front()->serial_number_, "S-1") << fault.name;
    }
}

TEST_F(EchonetAccessTest, LateAnswerAndSilenceGiveNothing) {
    const auto node = SolarNode("10.0.0.12", "S-1");
    network_->SetResponder([&](const SentRequest& request) {
        // The third field is the delay in milliseconds. An answer that takes 600 ms counts as
        // silence, and the whole call must be over within 2500 ms.
        return std::vector<ScriptedDatagram>{{node.Answer(request.data), node.address, 600}};
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lite_.el_host_read_rt(Device(kSolar, "10.0.0.12"), {0xE1}), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
}

TEST_F(EchonetAccessTest, ChatterCannotHoldAnExchangePastItsCap) {
    const auto node = SolarNode("10.0.0.12", "S-1");
    for (bool answers_request : {false, true}) {
        // 50 datagrams a second for 10 s: garbage, or answers with the right
        // TID from a stranger, which extend the wait but meet the cap.
        network_->SetResponder([&, answers_request](const SentRequest& request) {
            std::vector<ScriptedDatagram> out;
            auto answer = node.Answer(request.data);
            if (!answers_request) answer[0] = 0;
            // Each delay counts from the datagram before it: 500 times 20 ms makes the 10 seconds.
            for (int i = 0; i < 500; ++i) out.push_back({answer, "10.0.0.77", 20});
            return out;
        });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(lite_.el_host_read_rt(Device(kSolar, "10.0.0.12"), {0xE1}), nullptr);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::milliseconds(ElHost::kCapMs + 1500));
        // Garbage must not extend the wait at all, so this pass has to finish below the cap
        // itself, without the 1500 ms of slack allowed above.
        if (!answers_request) {
            EXPECT_LT(took, std::chrono::milliseconds(ElHost::kCapMs));
        }
    }
}

TEST_F(EchonetAccessTest, ReadOfTooManyPropertiesIsRefusedWithoutSending) {
    // With the added 8A and 8D, 254 properties become 256, one more than the single count byte of
    // a frame can express.
    std::vector<std::uint8_t> epcs(254, 0xE1);
    EXPECT_EQ(lite_.el_host_read_rt(Device(kSolar, "10.0.0.12"), epcs), nullptr);
    EXPECT_TRUE(network_->Sent().empty());
    EXPECT_EQ(lite_.el_host_read_rt(nullptr, {0xE1}), nullptr);
    EXPECT_EQ(lite_.el_host_read_rt(Device(kSolar, "10.0.0.12"), {}), nullptr);
    EXPECT_TRUE(network_->Sent().empty());
}

TEST_F(EchonetAccessTest, WriteResultsAndTheirLogLines) {
    auto battery = BatteryNode("10.0.0.11", "B-1", true);
    // A second battery with the same object code at another address: the single request must go to
    // the address in the device record.
    auto other = BatteryNode("10.0.0.21", "B-2", true);
    network_->SetResponder(test::Nodes({battery, other}));
    auto device = Device(kBattery, "10.0.0.11", "StorageBattery", kOwnManufacturerCode);
    EXPECT_TRUE(lite_.el_host_write_rt(device, 0xE5, "50"));
    auto sent = network_->Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].to, "10.0.0.11");
    // Service 61 (a set that wants a response), one property, E5, length 1 and the value 0x32,
    // which is 50.
    EXPECT_EQ(Hex(sent[0].data.data() + 10, 5), "6101e50132");

    // The responder was built from copies of the nodes, so changing this one has no effect until a
    // new responder is installed.
    battery.refused_sets = {0xE5};
    network_->SetResponder(test::Nodes({battery}));
    EXPECT_FALSE(lite_.el_host_write_rt(device, 0xE5, "50"));

    // Nothing to send: a value that does not convert, an unknown class, no device.
    for (const char* bad : {"0x4G", "300", "", "five"}) EXPECT_FALSE(lite_.el_host_write_rt(device, 0xE5, bad)) << bad;
    EXPECT_FALSE(lite_.el_host_write_rt(Device(0x0A0B01, "10.0.0.11"), 0xE5, "1"));
    EXPECT_FALSE(lite_.el_host_write_rt(nullptr, 0xE5, "1"));
    // The two requests are the accepted and the refused write. A text that does not convert, an
    // unknown class and a null device are turned down before anything is sent.
    EXPECT_EQ(network_->Sent().size(), 2u);

    const std::string log = Log();
    EXPECT_EQ(LogCapture::Count(log, "degraded_state : EPC[e5] Res OK! ret[0]"), 1u);
    EXPECT_EQ(LogCapture::Count(log, "degraded_state : EPC[e5] Res Err! ret[-1]"), 1u);
    EXPECT_NE(log.find("Rcv Srch Dat Err! Timeout"), std::string::npos);
    EXPECT_NE(log.find("Wrong value \"0x4G\"."), std::string::npos);
}

TEST_F(EchonetAccessTest, ExchangesRunOneAtATime) {
    const auto node = SolarNode("10.0.0.12", "S-1");
    network_->SetResponder([&](const SentRequest& request) {
        // The 5 ms delay keeps each exchange open for a while, so that overlapping ones would show
        // up in the network's count.
        return std::vector<ScriptedDatagram>{{node.Answer(request.data), node.address, 5}};
    });
    std::vector<std::thread> threads;
    std::atomic<int> read{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // Every thread uses its own EchonetLite, so the serialisation must hold across
            // instances; a lock inside one object would not pass. Four threads with five reads
            // each give the 20 below.
            EchonetLite lite;
            for (int i = 0; i < 5; ++i) {
                if (lite.el_host_read_rt(Device(kSolar, "10.0.0.12"), {0xE1})) ++read;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(read.load(), 20);
    EXPECT_EQ(network_->MostOpenAtOnce(), 1);
}

TEST_F(EchonetAccessTest, NodeWithMoreThan84InstancesIsAskedForItsWholeList) {
    ScriptedNode node;
    node.address = "10.0.0.30";
    node.objects[0x0EF001] = {};
    // Instances 1 to 90 of one class. An instance list property takes a count byte plus three
    // bytes per object within a length of at most 255, which is where the limit of 84 comes from.
    for (std::uint32_t i = 1; i <= 90; ++i) {
        node.objects[0x027D00 | i] = {{0x8A, {0, 0, 6}}, {0x8D, test::Text("B" + std::to_string(i), 12)}};
    }
    node.Finish();
    network_->SetResponder([node](const SentRequest& request) {
        std::vector<ScriptedDatagram> out;
        // Service 0x63 asks for a notification. It is answered with reports of property D5 instead
        // of the node's ordinary answer.
        if (request.data[10] == 0x63) {
            // Two pages of the instance list report.
            for (std::uint32_t first : {1u, 85u}) {
                // The last two bytes are placeholders: index 13 is the property length and index
                // 14 the number of instances. The TID is copied from the request.
                std::vector<std::uint8_t> page{0x10, 0x81, request.data[2], request.data[3], 0x0E, 0xF0, 0x01,
                                               0x05, 0xFF, 0x01, 0x73, 1, 0xD5, 0, 0};
                // The first page takes instances 1 to 84 and the second 85 to 90, with the count
                // byte raised for each three-byte entry.
                for (std::uint32_t i = first; i < first + 84 && i <= 90; ++i) {
                    page.insert(page.end(), {0x02, 0x7D, static_cast<std::uint8_t>(i)});
                    ++page[14];
                }
                // The length covers everything after byte 13, the count included: 1 + 84 * 3 = 253
                // on the first page and 1 + 6 * 3 = 19 on the second.
                page[13] = static_cast<std::uint8_t>(page.size() - 14);
                out.push_back({page, node.address, 0});
            }
            return out;
        }
        auto answer = node.Answer(request.data);
        if (!answer.empty()) out.push_back({answer, node.address, 0});
        return out;
    });
    auto devices = lite_.DiscoverENDev();
    ASSERT_NE(devices, nullptr);
    EXPECT_EQ(devices->size(), 90u);
    EXPECT_EQ(devices->back()->serial_number_, "B90");
}

TEST_F(EchonetAccessTest, OwnNodeKeepsTheTopBitOfItsUniqueIdentifier) {
    const std::uint8_t current[2] = {0x01, 0x80};  // host form of 0x8001
    // The old value must be stored first, because the callback takes the top bit from it.
    ASSERT_EQ(MidSetPropertyLocal(kNodeProfileEoj, 0xBF, 2, current, 1), 0);
    const std::uint8_t requested[2] = {0x34, 0x02};
    EXPECT_EQ(opt_set_callback(kNodeProfileEoj, 0xBF, requested, 2, 2), 0);
    std::uint8_t size = 0;
    std::uint8_t value[255] = {};
    ASSERT_EQ(MidGetPropertyLocal(kNodeProfileEoj, 0xBF, &size, value, 1), 0);
    // The request is 0x0234 in host form. With the top bit kept from 0x8001 it becomes 0x8234,
    // stored low byte first as 34 82.
    EXPECT_EQ(Hex(value, size), "3482");
    EXPECT_EQ(opt_set_callback(kNodeProfileEoj, 0xBF, nullptr, 0, 1), 0);
    // The result depends on the last argument: 3 gives 100 even with valid data, while missing
    // data gives 0 with 1 and 4 with 2.
    EXPECT_EQ(opt_set_callback(kNodeProfileEoj, 0xBF, requested, 2, 3), 100);
    EXPECT_EQ(opt_set_callback(kNodeProfileEoj, 0xBF, nullptr, 0, 2), 4);
}

TEST(EchonetValueText, EncodesAndRefuses) {
    struct Case {
        std::uint8_t type, max_pdc, count;
        const char* text;
        bool encoded;
        const char* edt;  // the EDT up to the length
    };
    // Numbers are written high byte first: 1000,20 as two 16-bit values gives 03e8 0014, and -2
    // gives fffe. An odd count of hex digits gets a leading zero, so 0x41424 becomes 041424. Type
    // 0x11 fills hex text up to its full length (01020000), while 0x91 keeps the shorter length.
    // Values out of range, trailing letters, empty text and hex longer than the maximum are
    // refused.
    const std::vector<Case> cases = {
        {0x12, 4, 2, "1000,20", true, "03e80014"},
        {0x91, 12, 12, "0x41424", true, "041424"},
        {0xF4, 11, 1, "2023,4,1,0,30,0,12345", true, "07e70401001e0000003039"},
        {0xF9, 255, 1, "1,2,3", false, ""},
        {0x11, 1, 1, "50", true, "32"},
        {0x11, 2, 2, "1,2", true, "0102"},
        {0x91, 4, 4, "1,2", true, "0102"},
        {0x11, 4, 4, "0x0102", true, "01020000"},
        {0x02, 2, 1, "-2", true, "fffe"},
        {0x14, 4, 1, "0x10", true, "00000010"},
        {0xF8, 255, 1, "1,2,3", true, "010200000003"},
        {0xFD, 3, 1, "1,2,3", true, "010002"},
        {0x11, 1, 1, "256", false, ""},
        {0x11, 1, 1, "0x4G", false, ""},
        {0x91, 2, 2, "0x010203", false, ""},
        {0x12, 2, 1, "70000", false, ""},
        {0x12, 2, 1, "12a", false, ""},
        {0x02, 2, 1, "-40000", false, ""},
        {0x04, 4, 1, "", false, ""},
    };
    for (const Case& c : cases) {
        // The row is filled by position and takes max_pdc before type, the reverse of Case. All of
        // these are small integers, so a swap would compile unnoticed.
        const AnlzRow row{0, 0xE0, c.max_pdc, c.type, c.count, MID_ACCESS_SET};
        std::uint8_t edt[255];
        std::uint8_t length = 0;
        EXPECT_EQ(ElHost::el_host_make_edt(c.text, row, &length, edt), c.encoded) << c.text;
        // After a refusal the buffer is not looked at, since it starts out uninitialised.
        if (c.encoded) {
            EXPECT_EQ(Hex(edt, length), c.edt) << c.text;
        }
    }
}

}  // namespace
}  // namespace orvf
