// Devices of one model share one parsed definition: what each device's
// replies leave behind stays with that device, the factory parses a file once
// until told to forget, and a file with too many variables is refused.

#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>

#include <gtest/gtest.h>

#include "devicedef/DefinitionDevice.h"
#include "devicedef/DeviceDefinitionState.h"
#include "devicedef/DeviceInfo.h"
#include "devicedef/DeviceModel.h"
#include "devicedef/DeviceOperation.h"
#include "devicedef/DeviceOperationFactory.h"
#include "devicedef/OperationInfo.h"
#include "devicedef/ResponseCondition.h"
#include "devicedef/Variables.h"
#include "foundation/CheckSum.h"
#include "foundation/XmlNode.h"
#include "message/OperationController.h"
#include "settings/LoggerSettingXmlManager.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

using testing_support::Bytes;
using testing_support::DefinitionDevice;
using testing_support::ReceivedTextOf;

// The tests write definitions here and then ask the factory by file name alone, so this has to be
// the folder it reads from. Names are appended directly, hence the closing slash.
const std::string kFolder = "/usr/local/etc/marulahome/DeviceXML/";

std::string Fixture(const std::string& name) {
    // A file that cannot be opened gives an empty string without an error here, so a missing
    // fixture shows up later, when the definition made from it fails to load.
    std::ifstream in(std::string(ORVF_SOURCE_DIR) + "/tests/data/devicedef/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An ASCII reply of the sensor fixture: start, slave address as two hex
// digits, the comma-separated items from address 0, end, block check.
std::vector<unsigned char> SensorReply(int slave, const std::string& items) {
    // Room for two hex digits and the terminator. Slave 2 becomes "02"; a number above 0xFF would
    // be cut to its first two digits.
    char address[3];
    std::snprintf(address, sizeof address, "%02X", slave);
    std::vector<unsigned char> reply = {0x02};
    const std::string body = std::string(address) + items;
    reply.insert(reply.end(), body.begin(), body.end());
    reply.push_back(0x03);
    // The block check runs over all bytes so far, from the start byte to the end byte, so it has
    // to be computed after the end byte is added.
    reply.push_back(CheckSum::Xor7Bit(reply.data(), static_cast<std::uint32_t>(reply.size())));
    return reply;
}

// A Modbus definition with `count` variables.
std::string ModbusDefinition(int count, const std::string& model = "X") {
    std::string variables;
    for (int i = 0; i < count; ++i) {
        // Name, address and measurement id all follow from the index, so no two variables collide:
        // index 0 gets id "110000" and index 299 gets "110299".
        variables += "<lggrdev:VariableInfo Type=\"uint16\" Name=\"V" + std::to_string(i) + "\" Address=\"" +
                     std::to_string(i) + "\" MeasurementId=\"1" + std::to_string(10000 + i) + "\"/>";
    }
    return "<lggrdev:Devices xmlns:lggrdev=\"urn:orvf:device-definition:1\"><lggrdev:Device><lggrdev:DeviceInfo>"
           "<lggrdev:Manufacturer>M</lggrdev:Manufacturer><lggrdev:Model>" + model + "</lggrdev:Model>"
           "<lggrdev:RS485Mode>ModbusRTU</lggrdev:RS485Mode></lggrdev:DeviceInfo><lggrdev:Properties>"
           "<lggrdev:Property><lggrdev:Variables>" + variables +
           "</lggrdev:Variables></lggrdev:Property></lggrdev:Properties></lggrdev:Device></lggrdev:Devices>";
}

class SharedDefinitionTest : public ::testing::Test {
protected:
    void Write(const std::string& name, const std::string& content) { root_.WriteFile(kFolder + name, content); }
    DeviceOperationFactory* Factory() { return DeviceOperationFactory::GetInstance(); }

    TestRoot root_;
};

// What one reply led to: the judged reply and the codes of the error variables that matched or did
// not match. After a frame error both code lists stay empty.
struct Poll {
    std::shared_ptr<ResponseCondition> outcome;
    std::vector<std::string> errors_present;
    std::vector<std::string> errors_absent;
};

Poll PollOnce(DefinitionDevice& device, const std::vector<unsigned char>& reply) {
    Poll poll;
    const auto operation = device.definition->GetOperationInfo(1);
    poll.outcome = operation->CheckResponse(&device, reply.data(), static_cast<std::int32_t>(reply.size()));
    // A reply that is missing or has a broken frame carries no data to decode, so the device's
    // values stay as they were.
    if (!poll.outcome || poll.outcome->IsFrameError()) return poll;
    const Variables* variables = device.definition->GetVariables();
    variables->ReceiveMeasurementValues(&device, poll.outcome->GetData(), poll.outcome->GetDataLength(), 0);
    // This condition judges no reply; it merely collects. CheckErrors sorts each error variable it
    // evaluates into the matched or the unmatched list, which are then read out as codes.
    ResponseCondition errors(false, nullptr, nullptr);
    variables->CheckErrors(&device, poll.outcome->GetData(), poll.outcome->GetDataLength(), 0, &errors);
    for (const auto& variable : *errors.GetMatchedVariables()) poll.errors_present.push_back(variable->GetErrCode());
    for (const auto& variable : *errors.GetUnmatchedVariables()) poll.errors_absent.push_back(variable->GetErrCode());
    return poll;
}

TEST_F(SharedDefinitionTest, TwoDevicesOfOneModelEachKeepTheirOwnReply) {
    Write("LumenSensing_LS-20.xml", Fixture("LumenSensing_LS-20.xml"));
    DefinitionDevice first(Factory()->CreateDevOpeFromFile("0101", "LumenSensing_LS-20", true), 1);
    DefinitionDevice second(Factory()->CreateDevOpeFromFile("0102", "LumenSensing_LS-20", true), 2);
    ASSERT_TRUE(first.definition);
    ASSERT_TRUE(second.definition);
    // These two checks give the rest of the test its meaning: if each device had its own model or
    // variables, keeping the replies apart would prove nothing.
    ASSERT_TRUE(first.definition->SharesModelWith(*second.definition));
    ASSERT_EQ(first.definition->GetVariables(), second.definition->GetVariables());

    // The first: irradiance in kW/m2 (its unit flag set), the heater failure
    // present. The second, polled right after: W/m2, no failure.
    const Poll one = PollOnce(first, SensorReply(1, "0,0.8125kW,48,01,01"));
    const Poll two = PollOnce(second, SensorReply(2, "0,95W,2A,00,00"));
    ASSERT_TRUE(one.outcome && !one.outcome->IsFrameError());
    ASSERT_TRUE(two.outcome && !two.outcome->IsFrameError());

    ASSERT_EQ(2u, first.values.size());
    EXPECT_DOUBLE_EQ(0.8125, first.values[0].value);
    EXPECT_EQ("kW/m2", first.values[0].unit);
    // The item is a hex number with an offset of 40: "48" is 0x48 = 72 and gives 32, "2A" is 42
    // and gives 2. Read as decimal, "48" would give 8.
    EXPECT_DOUBLE_EQ(0x48 - 40, first.values[1].value);
    ASSERT_EQ(2u, second.values.size());
    EXPECT_DOUBLE_EQ(95, second.values[0].value);
    EXPECT_EQ("W/m2", second.values[0].unit);
    EXPECT_DOUBLE_EQ(0x2A - 40, second.values[1].value);
    EXPECT_EQ(std::vector<std::string>{"E201"}, one.errors_present);
    EXPECT_TRUE(one.errors_absent.empty());
    EXPECT_TRUE(two.errors_present.empty());
    // An error that does not apply is still reported, in the other list, so a missing code differs
    // from an error known to be absent.
    EXPECT_EQ(std::vector<std::string>{"E201"}, two.errors_absent);

    // After the second's poll the first still decodes, compares and reports
    // errors from its own reply.
    EXPECT_EQ("0.8125kW", ReceivedTextOf(first, "Irradiance"));
    EXPECT_EQ("95W", ReceivedTextOf(second, "Irradiance"));
    // Emptied so that the count below covers the second decoding alone; otherwise new values would
    // be added after the two old ones.
    first.values.clear();
    const Variables* variables = first.definition->GetVariables();
    // No data is passed in, so the values can come from nothing but what the first device kept of
    // its own reply.
    variables->ReceiveMeasurementValues(&first, nullptr, 0, 0);
    ASSERT_EQ(2u, first.values.size());
    EXPECT_DOUBLE_EQ(0.8125, first.values[0].value);
    EXPECT_EQ("kW/m2", first.values[0].unit);
    ResponseCondition errors(false, nullptr, nullptr);
    variables->CheckErrors(&first, nullptr, 0, 0, &errors);
    EXPECT_EQ(1u, errors.GetMatchedVariables()->size());

    // Each device walks its own operation list.
    const auto list_one = first.definition->CreateLoggingOperationController();
    const auto list_two = second.definition->CreateLoggingOperationController();
    ASSERT_TRUE(list_one && list_two);
    // One step already brings the first list's wrap count to 1. The second list was not stepped
    // and must still be at 0, which a shared position would break.
    list_one->GetNextOperationId();
    EXPECT_EQ(1, list_one->GetWrapCount());
    EXPECT_EQ(0, list_two->GetWrapCount());
}

TEST_F(SharedDefinitionTest, TheFactoryParsesAFileOnceUntilToldToForget) {
    Write("PCS_A.xml", ModbusDefinition(3, "X1"));
    const auto a = Factory()->CreateDevOpeFromFile("0101", "PCS_A", true);
    const auto b = Factory()->CreateDevOpeFromFile("0102", "PCS_A", true);
    // With `false` the name carries its ".xml" ending, with `true` it does not. Both spellings
    // must lead to the same parsed model.
    const auto keyless = Factory()->CreateDevOpeFromFile("", "PCS_A.xml", false);
    ASSERT_TRUE(a && b && keyless);
    EXPECT_TRUE(a->SharesModelWith(*b));
    EXPECT_TRUE(a->SharesModelWith(*keyless));
    EXPECT_EQ(a->GetVariables(), b->GetVariables());
    EXPECT_EQ("0101", a->GetDeviceKey());
    EXPECT_EQ("0102", b->GetDeviceKey());
    // Asking without a key returns the very same object again, while asking with a key gives an
    // operation that holds that key on top of the shared model.
    EXPECT_EQ(keyless, Factory()->CreateDevOpeFromFile("", "PCS_A.xml", false));
    // Four requests so far, one parsed file. The exact count also requires that the factory holds
    // no definitions when the test starts.
    EXPECT_EQ(1u, Factory()->GetParsedDefinitionCount());

    // A rewrite by command is not seen until the parsed models are forgotten;
    // devices holding the old model keep it working.
    const std::string text = ModbusDefinition(4, "X2");
    // The document owns the element that `node` points to, so it has to stay alive until the file
    // has been written.
    Poco::AutoPtr<Poco::XML::Document> document = XmlNode::ParseDocument(text.data(), text.size(), "UTF-8");
    XmlNode node(nullptr, document->documentElement());
    // The root element carries the target file name; WriteDevXml receives no other hint where to
    // store the definition.
    node.SetAttribute("FileName", "PCS_A.xml");
    ASSERT_TRUE(Factory()->WriteDevXml(node, document->documentElement()));
    const auto before_forget = Factory()->CreateDevOpeFromFile("0103", "PCS_A", true);
    ASSERT_TRUE(before_forget);
    EXPECT_TRUE(before_forget->SharesModelWith(*a));

    // Forgetting drops the factory's hold on the parsed models. `a` still has its own, which is
    // why it can be asked for X1 and three variables further down.
    Factory()->ForgetParsedDefinitions();
    EXPECT_EQ(0u, Factory()->GetParsedDefinitionCount());
    const auto fresh = Factory()->CreateDevOpeFromFile("0101", "PCS_A", true);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->SharesModelWith(*a));
    EXPECT_EQ("X2", fresh->GetDeviceInfo()->GetModels().at(0)->GetModel());
    // Old and new definition differ in model name and in variable count (X1 with 3, X2 with 4), so
    // the checks show which one each operation uses.
    EXPECT_EQ(4u, fresh->GetVariables()->GetVariableList().size());
    EXPECT_EQ("X1", a->GetDeviceInfo()->GetModels().at(0)->GetModel());
    EXPECT_EQ(3u, a->GetVariables()->GetVariableList().size());

    // A deleted file gives nothing once forgotten; a file that gave nothing
    // is tried again at the next ask.
    ASSERT_TRUE(Factory()->DeleteDevXml("PCS_A.xml"));
    // Needed after the deletion too: as with the rewrite above, the parsed model would otherwise
    // go on being handed out.
    Factory()->ForgetParsedDefinitions();
    LogCapture capture;
    EXPECT_FALSE(Factory()->CreateDevOpeFromFile("0101", "PCS_A", true));
    capture.Finish();
    // The failed load left no entry behind. That is why the file written next is found without
    // forgetting again.
    EXPECT_EQ(0u, Factory()->GetParsedDefinitionCount());
    Write("PCS_A.xml", ModbusDefinition(2));
    EXPECT_TRUE(Factory()->CreateDevOpeFromFile("0101", "PCS_A", true));
}

TEST_F(SharedDefinitionTest, DevicesAskingAtOnceGetOneModel) {
    Write("PCS_B.xml", ModbusDefinition(300));
    constexpr int kThreads = 8;
    // Sized before the threads start, so each one writes to its own element and needs no lock;
    // growing the vector meanwhile would move the elements under them.
    std::vector<std::shared_ptr<DeviceOperation>> got(kThreads);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop changes it while threads already run.
        // Everything else is captured by reference and has to outlive them.
        threads.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            got[i] = Factory()->CreateDevOpeFromFile("01" + std::to_string(10 + i), "PCS_B", true);
        });
    }
    // Releases all waiting threads together, so their requests overlap instead of following the
    // order of creation.
    go = true;
    // Joining comes before any assertion: it makes the results visible to this thread, and a
    // failed ASSERT that returned with running threads would end the whole program.
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_TRUE(got[i]) << i;
        EXPECT_TRUE(got[i]->SharesModelWith(*got[0])) << i;
        EXPECT_EQ("01" + std::to_string(10 + i), got[i]->GetDeviceKey());
    }
}

TEST_F(SharedDefinitionTest, AFileWithMoreVariablesThanTheLimitIsRefused) {
    // Set before either file is loaded. The limit is inclusive: the file with 5 variables is
    // accepted and the one with 6 refused.
    ASSERT_TRUE(LoggerSettingXmlManager::GetInstance()->SetValue("DeviceDefinitionVariableMax", "5"));
    Write("at.xml", ModbusDefinition(5));
    Write("over.xml", ModbusDefinition(6));
    const auto at = Factory()->CreateDevOpeFromFile("0101", "at", true);
    ASSERT_TRUE(at);
    EXPECT_EQ(5u, at->GetVariables()->GetVariableList().size());
    // Capturing starts after the accepted file is loaded, so the warning found below comes from
    // the refused one.
    LogCapture capture;
    EXPECT_FALSE(Factory()->CreateDevOpeFromFile("0102", "over", true));
    const std::string log = capture.Finish();
    EXPECT_NE(std::string::npos, log.find("[W] DevOpeF Too many variables. file:[over.xml] count[6] max[5]")) << log;
}

}  // namespace
}  // namespace orvf
