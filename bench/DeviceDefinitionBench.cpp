// Device definitions on the poller's road: one RTU request built; a 60
// register reply with about 40 mixed variables checked, decoded and passed
// through the error variables; a 30 item ASCII CSV reply checked and
// decoded; a 300 variable definition loaded (time, and heap per model over
// 31 models, one per device of a full channel).

#include <malloc.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "devicedef/DeviceDefinitionReader.h"
#include "devicedef/DeviceOperation.h"
#include "devicedef/DeviceOperationInterface.h"
#include "devicedef/OperationInfo.h"
#include "devicedef/ResponseCondition.h"
#include "devicedef/Variables.h"
#include "foundation/ByteDataHolder.h"
#include "foundation/CheckSum.h"
#include "foundation/LoggerLog.h"
#include "foundation/XmlNode.h"

namespace {

const std::string kHead = "<lggrdev:Devices xmlns:lggrdev=\"urn:orvf:device-definition:1\"><lggrdev:Device>"
                          "<lggrdev:DeviceInfo><lggrdev:RS485Mode>";

class BenchDevice : public orvf::DeviceOperationInterface {
public:
    void SetMeasurementValue(const std::string&, const std::string&, std::int32_t, double value,
                             const std::string&) override {
        sum += value;
    }
    orvf::DeviceOperation* GetDeviceOperation() override { return definition.get(); }
    std::int32_t GetSlaveAddress() override { return 1; }
    std::string GetDeviceId() override { return "0101"; }
    std::shared_ptr<orvf::DeviceOperation> definition;
    double sum = 0.0;
};

std::string Definition(const std::string& mode, const std::string& check, const std::string& query,
                       const std::string& variables, const std::string& query_fields, const std::string& reply_fields) {
    return kHead + mode + "</lggrdev:RS485Mode></lggrdev:DeviceInfo><lggrdev:Operations>"
           "<lggrdev:OperationInfo Mode=\"read\" OperationId=\"1\"><lggrdev:Query QueryId=\"1\" " + query +
           "/><lggrdev:Response><lggrdev:ResponseId>1</lggrdev:ResponseId><lggrdev:Error><lggrdev:Condition Mode=\"OR\">"
           "<lggrdev:CompareValue><lggrdev:CompareVariableName>V0</lggrdev:CompareVariableName>"
           "<lggrdev:CompareVariableValue>65535</lggrdev:CompareVariableValue></lggrdev:CompareValue>"
           "</lggrdev:Condition></lggrdev:Error></lggrdev:Response></lggrdev:OperationInfo></lggrdev:Operations>"
           "<lggrdev:Properties><lggrdev:Property><lggrdev:Variables>" + variables +
           "</lggrdev:Variables></lggrdev:Property><lggrdev:Queries><lggrdev:QueryInfo Name=\"q\" QueryId=\"1\">" +
           query_fields + "</lggrdev:QueryInfo></lggrdev:Queries><lggrdev:Responses>"
           "<lggrdev:ResponseInfo Name=\"r\" ResponseId=\"1\">" + reply_fields +
           "</lggrdev:ResponseInfo></lggrdev:Responses><lggrdev:ErrorCheck>" + check +
           "</lggrdev:ErrorCheck></lggrdev:Properties></lggrdev:Device></lggrdev:Devices>";
}

std::string Var(const std::string& type, int address, const std::string& extra = "") {
    return "<lggrdev:VariableInfo Type=\"" + type + "\" Name=\"V" + std::to_string(address) + "\" Address=\"" +
           std::to_string(address) + "\" MeasurementId=\"1" + std::to_string(10000 + address) + "\"" + extra + "/>";
}

const std::string kRtuQuery = "<lggrdev:VariableInfo Type=\"char\" Name=\"SlaveAddress\"/>"
                              "<lggrdev:VariableInfo Type=\"char\" Name=\"Function\"/>"
                              "<lggrdev:VariableInfo Type=\"uint16\" Name=\"Address\"/>"
                              "<lggrdev:VariableInfo Type=\"uint16\" Name=\"Number\"/>"
                              "<lggrdev:VariableInfo Type=\"uint16\" Name=\"ErrorCheck\"/>";
const std::string kRtuReply = "<lggrdev:VariableInfo Type=\"char\" Name=\"SlaveAddress\"/>"
                              "<lggrdev:VariableInfo Type=\"char\" Name=\"Function\"/>"
                              "<lggrdev:VariableInfo Type=\"char\" Name=\"ByteCount\"/>"
                              "<lggrdev:VariableInfo Type=\"unknownbinary\" Name=\"Data\"/>"
                              "<lggrdev:VariableInfo Type=\"uint16\" Name=\"ErrorCheck\"/>";

// About 40 variables over 60 registers: 16-bit values, 32-bit values in both
// word orders, signed values, and error variables.
std::string MixedVariables(int count) {
    std::string variables;
    int address = 0;
    for (int i = 0; address < 60 && i < count; ++i) {
        switch (i % 5) {
            case 0: variables += Var("uint16", address, " ScaleFactor=\"1\" Unit=\"W\""); address += 1; break;
            case 1: variables += Var("int16", address); address += 1; break;
            case 2: variables += Var("uint32", address, " ScaleFactor=\"2\""); address += 2; break;
            case 3: variables += Var("int32S", address); address += 2; break;
            default: variables += Var("uint16", address, " ErrCode=\"E" + std::to_string(i) + "\" ErrLevel=\"2\" Index=\"7\"");
                     address += 1; break;
        }
    }
    return variables;
}

std::shared_ptr<orvf::DeviceOperation> Load(const std::string& text) {
    const std::unique_ptr<orvf::XmlNode> tree = orvf::XmlNode::ParseString(text);
    return tree ? orvf::DeviceDefinitionReader::ReadDevices("0101", *tree) : nullptr;
}

void Quiet() { orvf::LoggerLog::SetLevel(5); }

void BM_BuildRtuRequest(benchmark::State& state) {
    Quiet();
    BenchDevice device;
    device.definition = Load(Definition("ModbusRTU", "", "Function=\"3\" Address=\"0\" Number=\"60\"",
                                        MixedVariables(40), kRtuQuery, kRtuReply));
    const auto operation = device.definition->GetOperationInfo(1);
    for (auto _ : state) benchmark::DoNotOptimize(operation->CreateQueryData(&device));
}
BENCHMARK(BM_BuildRtuRequest);

void BM_CheckAndDecode60Registers(benchmark::State& state) {
    Quiet();
    BenchDevice device;
    device.definition = Load(Definition("ModbusRTU", "", "Function=\"3\" Address=\"0\" Number=\"60\"",
                                        MixedVariables(40), kRtuQuery, kRtuReply));
    std::vector<unsigned char> reply = {1, 3, 120};
    for (int i = 0; i < 120; ++i) reply.push_back(static_cast<unsigned char>(i * 7));
    const auto crc = orvf::CheckSum::Crc16Modbus(reply.data(), static_cast<std::uint32_t>(reply.size()));
    reply.push_back(crc->data[0]);
    reply.push_back(crc->data[1]);
    const auto operation = device.definition->GetOperationInfo(1);
    orvf::Variables* variables = device.definition->GetVariables();
    for (auto _ : state) {
        const auto outcome = operation->CheckResponse(&device, reply.data(), static_cast<std::int32_t>(reply.size()));
        variables->ReceiveMeasurementValues(&device, outcome->GetData(), outcome->GetDataLength(), 0);
        orvf::ResponseCondition errors(false, nullptr, nullptr);
        variables->CheckErrors(&device, outcome->GetData(), outcome->GetDataLength(), 0, &errors);
        benchmark::DoNotOptimize(errors.GetMatchedVariables());
    }
    state.counters["variables"] = static_cast<double>(variables->GetVariableList().size());
    state.counters["ns_per_register"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 60, benchmark::Counter::kIsRate |
                                                                             benchmark::Counter::kInvert);
}
BENCHMARK(BM_CheckAndDecode60Registers);

void BM_CheckAndDecodeAsciiCsv30(benchmark::State& state) {
    Quiet();
    std::string variables;
    for (int i = 0; i < 30; ++i) {
        variables += "<lggrdev:VariableInfo Type=\"string\" Name=\"S" + std::to_string(i) + "\" Address=\"" +
                     std::to_string(i) + "\" Number=\"8\"/>";
    }
    BenchDevice device;
    device.definition = Load(Definition(
        "ASCII", "BCC-1", "Function=\"1\" Address=\"0\"", variables,
        "<lggrdev:VariableInfo Type=\"char\" Name=\"STX\" DefaultValue=\"2\"/>"
        "<lggrdev:VariableInfo Type=\"char\" Name=\"ErrorCheck\"/>",
        "<lggrdev:VariableInfo Type=\"char\" Name=\"STX\"/><lggrdev:VariableInfo Type=\"csv\" Name=\"Values\"/>"
        "<lggrdev:VariableInfo Type=\"char\" Name=\"ETX\"/><lggrdev:VariableInfo Type=\"char\" Name=\"ErrorCheck\"/>"));
    std::vector<unsigned char> reply = {2};
    for (int i = 0; i < 30; ++i) {
        const std::string item = (i ? "," : "") + std::to_string(1000 + i * 13);
        reply.insert(reply.end(), item.begin(), item.end());
    }
    reply.push_back(3);
    reply.push_back(orvf::CheckSum::Xor7Bit(reply.data(), static_cast<std::uint32_t>(reply.size())));
    const auto operation = device.definition->GetOperationInfo(1);
    for (auto _ : state) {
        const auto outcome = operation->CheckResponse(&device, reply.data(), static_cast<std::int32_t>(reply.size()));
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(BM_CheckAndDecodeAsciiCsv30);

void BM_Load300VariableDefinition(benchmark::State& state) {
    Quiet();
    std::string variables;
    for (int i = 0; i < 300; ++i) variables += Var(i % 2 ? "uint32" : "uint16", i * 2, " Unit=\"kW\"");
    const std::string text = Definition("ModbusRTU", "", "Function=\"3\" Address=\"0\" Number=\"60\"", variables,
                                        kRtuQuery, kRtuReply);
    for (auto _ : state) benchmark::DoNotOptimize(Load(text));
    // Heap held by the models of one full channel.
    const std::size_t before = mallinfo2().uordblks;
    std::vector<std::shared_ptr<orvf::DeviceOperation>> models;
    for (int i = 0; i < 31; ++i) models.push_back(Load(text));
    const std::size_t after = mallinfo2().uordblks;
    state.counters["heap_bytes_per_model"] = static_cast<double>(after - before) / 31.0;
}
BENCHMARK(BM_Load300VariableDefinition);

}  // namespace
