// libFuzzer target: replies of any content checked, judged and decoded by
// the sample definitions, with their derived values and error checks, and
// time-outs. The first input byte picks the definition and the operation;
// the rest is the reply.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devicedef/DeviceDefinitionReader.h"
#include "devicedef/DeviceOperation.h"
#include "devicedef/DeviceOperationInterface.h"
#include "devicedef/OperationInfo.h"
#include "devicedef/ResponseCondition.h"
#include "devicedef/Structures.h"
#include "devicedef/Variables.h"
#include "foundation/ByteDataHolder.h"
#include "foundation/LoggerLog.h"
#include "foundation/XmlNode.h"

namespace {

// Stands in for a polled device with fixed addresses. It holds a share of the chosen definition,
// so the raw pointer from GetDeviceOperation stays valid as long as the device does.
class FuzzDevice : public orvf::DeviceOperationInterface {
public:
    void SetMeasurementValue(const std::string&, const std::string&, std::int32_t, double value,
                             const std::string&) override {
        // Adding up the values makes use of each decoded number without storing them.
        sum_ += value;
    }
    orvf::DeviceOperation* GetDeviceOperation() override { return definition_.get(); }
    std::int32_t GetSlaveAddress() override { return 1; }
    std::int32_t GetUnitId() override { return 1; }
    std::string GetDeviceId() override { return "0101"; }

    std::shared_ptr<orvf::DeviceOperation> definition_;
    double sum_ = 0.0;
};

// Loads the definitions once, on the first call, and keeps them for the later inputs, so parsing
// XML is not repeated for each run.
std::vector<std::shared_ptr<orvf::DeviceOperation>>& Definitions() {
    static std::vector<std::shared_ptr<orvf::DeviceOperation>> definitions = [] {
        orvf::LoggerLog::SetLevel(5);
        std::vector<std::shared_ptr<orvf::DeviceOperation>> loaded;
        const std::string folder = ORVF_SOURCE_DIR;
        for (const char* file :
             {"/samples/DeviceXML/HarborMetering_HM-300.xml", "/samples/DeviceXML/HarborMetering_HM-300TCP.xml",
              "/samples/DeviceXML/KestrelWorks_KW-PCS10.xml", "/samples/DeviceXML/LumenSensing_LS-20.xml",
              "/tests/data/devicedef/PeerMeter_RTU.xml", "/tests/data/devicedef/PeerMeter_TCP.xml"}) {
            const std::unique_ptr<orvf::XmlNode> tree = orvf::XmlNode::ParseFile(folder + file);
            // A file that cannot be parsed is left out, so which definition an input byte picks
            // depends on how many loaded.
            if (!tree) continue;
            if (auto definition = orvf::DeviceDefinitionReader::ReadDevices("0101", *tree)) {
                loaded.push_back(definition);
            }
        }
        // With no definition there is nothing to test, and the modulo by the list's size would
        // divide by zero.
        if (loaded.empty()) __builtin_trap();
        return loaded;
    }();
    return definitions;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    if (size < 1) return 0;
    auto& definitions = Definitions();
    FuzzDevice device;
    // The low four bits pick the definition and the high four the operation, each wrapped to the
    // list's size. With six definitions, 0x2A gives 10 % 6 = 4, the fifth one, and the third of
    // its operations if it has three or more.
    device.definition_ = definitions[(input[0] & 0x0F) % definitions.size()];
    const std::vector<std::int32_t> ids = device.definition_->GetOperationIdList();
    if (ids.empty()) return 0;
    const auto operation = device.definition_->GetOperationInfo(ids[(input[0] >> 4) % ids.size()]);
    // A copy of exactly the reply's bytes, so that any read past it is caught.
    std::vector<unsigned char> reply(input + 1, input + size);
    // An input of one byte makes an empty reply, passed on as null with length 0.
    const auto* data = reply.empty() ? nullptr : reply.data();
    const auto length = static_cast<std::int32_t>(reply.size());
    operation->CreateQueryData(&device);
    operation->CheckTimeout(&device);
    const std::shared_ptr<orvf::ResponseCondition> outcome = operation->CheckResponse(&device, data, length);
    const orvf::Variables* variables = device.definition_->GetVariables();
    const orvf::Structures* structures = device.definition_->GetStructures();
    // Decoded whatever the verdict, and on the whole reply as well.
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass takes the part the outcome points to, the second the whole reply. Without
        // an outcome both passes take the whole reply, from start address 0.
        const unsigned char* part = pass == 0 && outcome ? outcome->GetData() : data;
        const std::int32_t part_length = pass == 0 && outcome ? outcome->GetDataLength() : length;
        const std::int32_t start = outcome ? outcome->GetStartAddress() : 0;
        if (variables != nullptr) {
            variables->ReceiveMeasurementValues(&device, part, part_length, start);
            // Made anew in each pass, so errors found in the first do not carry into the second.
            orvf::ResponseCondition errors(false, nullptr, nullptr);
            variables->CheckErrors(&device, part, part_length, start, &errors);
        }
        if (structures != nullptr) structures->ReceiveMeasurementValues(&device, part, part_length, start);
    }
    return 0;
}
