// Device definitions on the poller's road: one RTU request built; a 60
// register reply with about 40 mixed variables checked, decoded and passed
// through the error variables; a 30 item ASCII CSV reply checked and
// decoded; a 300 variable definition loaded (time, and heap per model over
// 31 models, one per device of a full channel); a plant of 124 devices of 4
// models, each a realistic 300 variable definition, loaded through the
// factory one call per device as the device configuration loads them (heap
// in all and per device, against one parse per device).

#include <malloc.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchEnvironment.h"
#include "devicedef/DeviceDefinitionReader.h"
#include "devicedef/DeviceDefinitionState.h"
#include "devicedef/DeviceOperationFactory.h"
#include "devicedef/DeviceOperation.h"
#include "devicedef/DeviceOperationInterface.h"
#include "devicedef/OperationInfo.h"
#include "devicedef/ResponseCondition.h"
#include "devicedef/Variables.h"
#include "foundation/ByteDataHolder.h"
#include "foundation/CheckSum.h"
#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/XmlNode.h"

namespace {

// Ends inside the open RS485Mode element: Definition appends the mode text straight after it and
// then closes the tags.
const std::string kHead = "<lggrdev:Devices xmlns:lggrdev=\"urn:orvf:device-definition:1\"><lggrdev:Device>"
                          "<lggrdev:DeviceInfo><lggrdev:RS485Mode>";

// Stands in for a configured device with the least work of its own, so that the timings show the
// definition code. Its slave address 1 is also the first byte of the RTU reply built below.
class BenchDevice : public orvf::DeviceOperationInterface {
public:
    void SetMeasurementValue(const std::string&, const std::string&, std::int32_t, double value,
                             const std::string&) override {
        // One addition gives the decoded values a use at next to no cost.
        sum += value;
    }
    // A borrowed pointer: the device keeps the ownership, and the result is null until definition
    // has been set.
    orvf::DeviceOperation* GetDeviceOperation() override { return definition.get(); }
    std::int32_t GetSlaveAddress() override { return 1; }
    std::string GetDeviceId() override { return "0101"; }
    std::shared_ptr<orvf::DeviceOperation> definition;
    double sum = 0.0;
};

// Builds a definition with one operation, one query and one response, tied together by the id 1.
// The arguments are pasted in without escaping: query must be ready-made attributes, the variables
// and field lists ready-made elements, and mode and check plain text. The error condition names
// V0, which is the name Var gives to the variable at address 0.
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

// Name and measurement id both follow from the address, so different addresses give different
// variables: address 12 gives V12 and the id 110012. The extra text is pasted right behind a
// closing quote and therefore has to begin with a space.
std::string Var(const std::string& type, int address, const std::string& extra = "") {
    return "<lggrdev:VariableInfo Type=\"" + type + "\" Name=\"V" + std::to_string(address) + "\" Address=\"" +
           std::to_string(address) + "\" MeasurementId=\"1" + std::to_string(10000 + address) + "\"" + extra + "/>";
}

// The elements stand in the order of the fields in a Modbus RTU read request: 1 + 1 + 2 + 2 + 2 =
// 8 bytes. Function, Address and Number are also the attribute names that the query text carries.
const std::string kRtuQuery = "<lggrdev:VariableInfo Type=\"char\" Name=\"SlaveAddress\"/>"
                              "<lggrdev:VariableInfo Type=\"char\" Name=\"Function\"/>"
                              "<lggrdev:VariableInfo Type=\"uint16\" Name=\"Address\"/>"
                              "<lggrdev:VariableInfo Type=\"uint16\" Name=\"Number\"/>"
                              "<lggrdev:VariableInfo Type=\"uint16\" Name=\"ErrorCheck\"/>";
// The data field has no fixed size. For 60 registers the frame is 3 bytes of head, 120 of data and
// 2 of checksum, 125 in all.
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
    // One round of five variables covers 1 + 1 + 2 + 2 + 1 = 7 registers. With a count of 40 the
    // count ends the loop, after eight rounds and 56 registers. A larger count would add three
    // more variables, and the last of them, a uint32 at 58, would end exactly at 60.
    for (int i = 0; address < 60 && i < count; ++i) {
        switch (i % 5) {
            case 0: variables += Var("uint16", address, " ScaleFactor=\"1\" Unit=\"W\""); address += 1; break;
            case 1: variables += Var("int16", address); address += 1; break;
            case 2: variables += Var("uint32", address, " ScaleFactor=\"2\""); address += 2; break;
            case 3: variables += Var("int32S", address); address += 2; break;
            // The error code follows the loop index while the name follows the address: the first
            // of these has i = 4 and address 6, so V6 carries E4.
            default: variables += Var("uint16", address, " ErrCode=\"E" + std::to_string(i) + "\" ErrLevel=\"2\" Index=\"7\"");
                     address += 1; break;
        }
    }
    return variables;
}

// Parses the text anew on each call, without the factory, so two calls with the same text give two
// separate models. The XML tree is freed on return, and the model lives on without it. Text that
// gives no tree yields a null pointer.
std::shared_ptr<orvf::DeviceOperation> Load(const std::string& text) {
    const std::unique_ptr<orvf::XmlNode> tree = orvf::XmlNode::ParseString(text);
    return tree ? orvf::DeviceDefinitionReader::ReadDevices("0101", *tree) : nullptr;
}

// Each benchmark here calls this first, so that its log level does not depend on which benchmarks
// ran before it.
void Quiet() { orvf::LoggerLog::SetLevel(5); }

// Loading the definition is left outside the loop; only the building of the request from the
// parsed operation is timed.
void BM_BuildRtuRequest(benchmark::State& state) {
    Quiet();
    BenchDevice device;
    device.definition = Load(Definition("ModbusRTU", "", "Function=\"3\" Address=\"0\" Number=\"60\"",
                                        MixedVariables(40), kRtuQuery, kRtuReply));
    const auto operation = device.definition->GetOperationInfo(1);
    for (auto _ : state) benchmark::DoNotOptimize(operation->CreateQueryData(&device));
}
BENCHMARK(BM_BuildRtuRequest);

// Builds one valid reply up front and sends the same bytes through the check, the decoding and the
// error variables in each iteration.
void BM_CheckAndDecode60Registers(benchmark::State& state) {
    Quiet();
    BenchDevice device;
    device.definition = Load(Definition("ModbusRTU", "", "Function=\"3\" Address=\"0\" Number=\"60\"",
                                        MixedVariables(40), kRtuQuery, kRtuReply));
    // Slave address 1, function 3 and a byte count of 120, which is 60 registers of 2 bytes. These
    // match the device and the query above.
    std::vector<unsigned char> reply = {1, 3, 120};
    // The values wrap at 256, for instance 37 * 7 = 259 becomes 3. The first register holds the
    // bytes 0 and 7, so V0 is not 65535 and the error condition of the definition is not met.
    for (int i = 0; i < 120; ++i) reply.push_back(static_cast<unsigned char>(i * 7));
    // Has to be computed before the two checksum bytes are appended, since it covers the 123 bytes
    // in front of them.
    const auto crc = orvf::CheckSum::Crc16Modbus(reply.data(), static_cast<std::uint32_t>(reply.size()));
    reply.push_back(crc->data[0]);
    reply.push_back(crc->data[1]);
    const auto operation = device.definition->GetOperationInfo(1);
    const orvf::Variables* variables = device.definition->GetVariables();
    for (auto _ : state) {
        const auto outcome = operation->CheckResponse(&device, reply.data(), static_cast<std::int32_t>(reply.size()));
        // Both decoding steps work on the data that the outcome hands out, so the outcome has to
        // stay alive until CheckErrors is done.
        variables->ReceiveMeasurementValues(&device, outcome->GetData(), outcome->GetDataLength(), 0);
        // Made afresh in each iteration, so that matches from one pass do not pile up in the next.
        orvf::ResponseCondition errors(false, nullptr, nullptr);
        variables->CheckErrors(&device, outcome->GetData(), outcome->GetDataLength(), 0, &errors);
        benchmark::DoNotOptimize(errors.GetMatchedVariables());
    }
    state.counters["variables"] = static_cast<double>(variables->GetVariableList().size());
    // An inverted rate is time per item, held in seconds; the console shows the n suffix for
    // nanoseconds. A million iterations in 3 s give 3 / 60,000,000 s, or 50 ns per register.
    state.counters["ns_per_register"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 60, benchmark::Counter::kIsRate |
                                                                             benchmark::Counter::kInvert);
}
BENCHMARK(BM_CheckAndDecode60Registers);

void BM_CheckAndDecodeAsciiCsv30(benchmark::State& state) {
    Quiet();
    std::string variables;
    // The 30 variables take the addresses 0 to 29, as many as the reply below has items.
    for (int i = 0; i < 30; ++i) {
        variables += "<lggrdev:VariableInfo Type=\"string\" Name=\"S" + std::to_string(i) + "\" Address=\"" +
                     std::to_string(i) + "\" Number=\"8\"/>";
    }
    BenchDevice device;
    // Unlike the RTU definitions, this one names its checksum in the ErrorCheck element. The reply
    // layout sets the order in which the bytes are put together below: STX, the values, ETX,
    // checksum.
    device.definition = Load(Definition(
        "ASCII", "BCC-1", "Function=\"1\" Address=\"0\"", variables,
        "<lggrdev:VariableInfo Type=\"char\" Name=\"STX\" DefaultValue=\"2\"/>"
        "<lggrdev:VariableInfo Type=\"char\" Name=\"ErrorCheck\"/>",
        "<lggrdev:VariableInfo Type=\"char\" Name=\"STX\"/><lggrdev:VariableInfo Type=\"csv\" Name=\"Values\"/>"
        "<lggrdev:VariableInfo Type=\"char\" Name=\"ETX\"/><lggrdev:VariableInfo Type=\"char\" Name=\"ErrorCheck\"/>"));
    std::vector<unsigned char> reply = {2};
    for (int i = 0; i < 30; ++i) {
        // A comma goes in front of each item but the first. The items run from 1000 to 1377, four
        // digits each, which makes 30 * 4 + 29 = 149 bytes of values.
        const std::string item = (i ? "," : "") + std::to_string(1000 + i * 13);
        reply.insert(reply.end(), item.begin(), item.end());
    }
    reply.push_back(3);
    // The checksum is taken over the 151 bytes from STX to ETX inclusive, before it is appended
    // itself as byte 152.
    reply.push_back(orvf::CheckSum::Xor7Bit(reply.data(), static_cast<std::uint32_t>(reply.size())));
    const auto operation = device.definition->GetOperationInfo(1);
    for (auto _ : state) {
        const auto outcome = operation->CheckResponse(&device, reply.data(), static_cast<std::int32_t>(reply.size()));
        benchmark::DoNotOptimize(outcome);
    }
    // The device's own reply state: the 30 texts of its last reply.
    state.counters["own_state_heap_B"] = static_cast<double>(device.GetDefinitionState()->GetHeapBytes());
}
BENCHMARK(BM_CheckAndDecodeAsciiCsv30);

// Times the load of a definition, then measures outside the timed loop how much heap the loaded
// models hold.
void BM_Load300VariableDefinition(benchmark::State& state) {
    Quiet();
    std::string variables;
    // Addresses go up in steps of two, so that the uint32 variables at the odd indexes do not
    // overlap their neighbours: V2 takes registers 2 and 3, and V4 follows.
    for (int i = 0; i < 300; ++i) variables += Var(i % 2 ? "uint32" : "uint16", i * 2, " Unit=\"kW\"");
    const std::string text = Definition("ModbusRTU", "", "Function=\"3\" Address=\"0\" Number=\"60\"", variables,
                                        kRtuQuery, kRtuReply);
    // The model is dropped at the end of the statement, so an iteration covers parsing, building
    // and freeing.
    for (auto _ : state) benchmark::DoNotOptimize(Load(text));
    // Heap held by the models of one full channel.
    const std::size_t before = mallinfo2().uordblks;
    std::vector<std::shared_ptr<orvf::DeviceOperation>> models;
    // The models have to stay in the vector until the second heap reading; a model freed earlier
    // would be missing from the difference.
    for (int i = 0; i < 31; ++i) models.push_back(Load(text));
    const std::size_t after = mallinfo2().uordblks;
    state.counters["heap_bytes_per_model"] = static_cast<double>(after - before) / 31.0;
}
BENCHMARK(BM_Load300VariableDefinition);

// A realistic definition of an inverter model: 300 VariableInfo elements
// over mixed types (16 and 32-bit integers both signed, floats, alarm
// bitfields with three bits each, serial-number strings), scale factors,
// units and measurement ids; error variables with ErrCode, ErrLevel and Desc
// and fault codes that name an error-code list; a logging sequence, five
// operations and three request layouts.
std::string RealisticDefinition(int model) {
    // Eight units against ten kinds of variable, so that a kind does not keep the same unit: n = 0
    // gets V, n = 10 gets kW.
    static const char* const kUnits[] = {"V", "A", "kW", "kWh", "Hz", "degC", "kvar", "%"};
    std::string variables;
    // The same start address as that of the first operation below.
    int address = 0x100;
    // Counts the elements written, while n counts the passes. They drift apart because an alarm
    // pass writes three elements: ten passes give 12 elements and cover 20 registers. The 300
    // elements therefore take 250 passes and 500 registers, 256 to 755, which is just what the
    // five operations of 100 registers read. Changing the mix of kinds upsets this fit.
    int made = 0;
    int n = 0;
    // Captures n by reference, so each call uses the current pass: n = 3 gives 100111. The
    // remainder keeps the id at six digits. The model number plays no part, so the models share
    // their ids and differ in their names.
    const auto id = [&n] { return std::to_string(100000 + (n * 37) % 900000); };
    while (made < 300) {
        const std::string name = "M" + std::to_string(model) + "Value" + std::to_string(n);
        const std::string unit = kUnits[n % 8];
        const std::string common = " Name=\"" + name + "\" Address=\"" + std::to_string(address) + "\"";
        switch (n % 10) {
            case 0: case 1:
                variables += "<lggrdev:VariableInfo Type=\"uint16\"" + common + " ScaleFactor=\"1\" MeasurementId=\"" +
                             id() + "\" Unit=\"" + unit + "\"/>";
                address += 1; made += 1; break;
            case 2:
                variables += "<lggrdev:VariableInfo Type=\"int16\"" + common + " ScaleFactor=\"2\" MeasurementId=\"" +
                             id() + "\" Unit=\"" + unit + "\" minvalue=\"-1000\" maxvalue=\"1000\"/>";
                address += 1; made += 1; break;
            case 3:
                // The limit fits an unsigned 32-bit value but is above the signed maximum of
                // 2147483647.
                variables += "<lggrdev:VariableInfo Type=\"uint32\"" + common + " MeasurementId=\"" + id() +
                             "\" Unit=\"kWh\" maxvalue=\"4000000000\"/>";
                address += 2; made += 1; break;
            case 4:
                variables += "<lggrdev:VariableInfo Type=\"int32\"" + common + " ScaleFactor=\"3\" MeasurementId=\"" +
                             id() + "\" Unit=\"" + unit + "\"/>";
                address += 2; made += 1; break;
            case 5:
                variables += "<lggrdev:VariableInfo Type=\"float\"" + common + " MeasurementId=\"" + id() + "\" Unit=\"" +
                             unit + "\"/>";
                address += 2; made += 1; break;
            case 6:
                // The second condition keeps the total at 300 should the limit fall between two
                // bits. Error codes step by four per pass, which leaves room for the three bits: n
                // = 6 gives E25 to E27, and the plain error variable at n = 8 gives E32, so no two
                // collide.
                for (int bit = 1; bit <= 3 && made < 300; ++bit, ++made) {
                    variables += "<lggrdev:VariableInfo Type=\"bitfield16\" Name=\"" + name + "Alarm" +
                                 std::to_string(bit) + "\" Address=\"" + std::to_string(address) + "\" Bit=\"" +
                                 std::to_string(bit) + "\" ErrCode=\"E" + std::to_string(n * 4 + bit) +
                                 "\" ErrLevel=\"2\" Desc=\"Alarm " + std::to_string(bit) + " of inverter block " +
                                 std::to_string(n) + "\"/>";
                }
                // Moves on once, after the loop, because the three bits share one register.
                address += 1; break;
            case 7:
                // The list name has to equal the Id of the ErrCodeList element written at the end
                // of this function.
                variables += "<lggrdev:VariableInfo Type=\"uint16\"" + common +
                             " ErrCodeListId=\"FAULTS\" ErrCodeList=\"FAULTS\"/>";
                address += 1; made += 1; break;
            case 8:
                variables += "<lggrdev:VariableInfo Type=\"uint16\"" + common + " ErrCode=\"E" + std::to_string(n * 4) +
                             "\" ErrLevel=\"1\" Desc=\"Insulation resistance low on string " + std::to_string(n) +
                             "\" Index=\"1\"/>";
                address += 1; made += 1; break;
            default:
                variables += "<lggrdev:VariableInfo Type=\"string\"" + common + " Number=\"8\"/>";
                // Moves on by the same 8 that the element gives as its Number, so that the next
                // variable starts behind the text.
                address += 8; made += 1; break;
        }
        ++n;
    }
    std::string codes;
    for (int c = 1; c <= 20; ++c) {
        // Codes run from F101 to F120; odd values get level 2 and even ones level 1.
        codes += "<lggrdev:Code Value=\"" + std::to_string(c) + "\" ErrCode=\"F" + std::to_string(100 + c) +
                 "\" ErrLevel=\"" + std::to_string(1 + c % 2) + "\" Desc=\"Fault " + std::to_string(c) +
                 " reported by the power stage\"/>";
    }
    // Operations 4 and 5 are defined below but are not part of this sequence.
    std::string operations = "<lggrdev:OperationSequence Mode=\"Logging\" SequenceId=\"1\">"
                             "<lggrdev:OperationId>1</lggrdev:OperationId><lggrdev:OperationId>2</lggrdev:OperationId>"
                             "<lggrdev:OperationId>3</lggrdev:OperationId></lggrdev:OperationSequence>";
    // Operations 1 to 3 share query 1, operation 4 uses query 2 and operation 5 query 3, so each
    // of the three request layouts is referred to. The start addresses are 256, 356, 456, 556 and
    // 656. These are also ends of whole rounds of variables, so no variable is split between two
    // reads.
    for (int op = 1; op <= 5; ++op) {
        operations += "<lggrdev:OperationInfo Mode=\"read" + std::to_string(op) + "\" OperationId=\"" +
                      std::to_string(op) + "\"><lggrdev:Query QueryId=\"" + std::to_string(op <= 3 ? 1 : op - 2) +
                      "\" Function=\"3\" Address=\"" + std::to_string(0x100 + (op - 1) * 100) +
                      "\" Number=\"100\"/><lggrdev:Response><lggrdev:ResponseId>1</lggrdev:ResponseId><lggrdev:Error>"
                      "<lggrdev:Condition Mode=\"OR\"><lggrdev:CompareValue><lggrdev:CompareVariableName>M" +
                      std::to_string(model) + "Value0</lggrdev:CompareVariableName><lggrdev:CompareVariableValue>65535"
                      "</lggrdev:CompareVariableValue></lggrdev:CompareValue></lggrdev:Condition></lggrdev:Error>"
                      "</lggrdev:Response></lggrdev:OperationInfo>";
    }
    // The model text BW- plus number is also the file name under which the plant benchmark stores
    // and requests this definition.
    return "<lggrdev:Devices xmlns:lggrdev=\"urn:orvf:device-definition:1\"><lggrdev:Device><lggrdev:DeviceInfo>"
           "<lggrdev:Type>PCS</lggrdev:Type><lggrdev:Manufacturer>Bench Works</lggrdev:Manufacturer><lggrdev:Model "
           "Version=\"1\">BW-" + std::to_string(model) + "</lggrdev:Model><lggrdev:RS485Mode>ModbusRTU"
           "</lggrdev:RS485Mode></lggrdev:DeviceInfo><lggrdev:Operations>" + operations +
           "</lggrdev:Operations><lggrdev:Properties><lggrdev:Property><lggrdev:Variables>" + variables +
           "</lggrdev:Variables><lggrdev:ErrCodeList Id=\"FAULTS\">" + codes +
           "</lggrdev:ErrCodeList></lggrdev:Property><lggrdev:Queries><lggrdev:QueryInfo Name=\"q\" QueryId=\"1\">" +
           kRtuQuery + "</lggrdev:QueryInfo><lggrdev:QueryInfo Name=\"w\" QueryId=\"2\">" + kRtuQuery +
           "</lggrdev:QueryInfo><lggrdev:QueryInfo Name=\"x\" QueryId=\"3\">" + kRtuQuery +
           "</lggrdev:QueryInfo></lggrdev:Queries><lggrdev:Responses><lggrdev:ResponseInfo Name=\"r\" ResponseId=\"1\">" +
           kRtuReply + "</lggrdev:ResponseInfo></lggrdev:Responses></lggrdev:Properties></lggrdev:Device>"
           "</lggrdev:Devices>";
}

// The devices of a plant as the device configuration will hold them: the
// definition handle and the device's own reply state.
class PlantDevice : public orvf::DeviceOperationInterface {
public:
    orvf::DeviceOperation* GetDeviceOperation() override { return definition.get(); }
    std::shared_ptr<orvf::DeviceOperation> definition;
};

// Bytes that malloc counts as in use. Only the difference of two readings is of interest, and it
// includes whatever else was allocated or freed in between.
std::size_t HeapInUse() { return mallinfo2().uordblks; }

// 124 devices (4 channels of 31) of 4 models, one factory call per device.
void BM_Plant124DevicesOf4Models(benchmark::State& state) {
    Quiet();
    orvf_bench::Environment environment;
    const std::string folder = orvf::FileUtil::GetDeviceXmlDirPath();
    orvf::FileUtil::CreateDirectory(folder, true);
    for (int model = 0; model < 4; ++model) {
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, before the factory reads it.
        std::ofstream(folder + "/BW-" + std::to_string(model) + ".xml") << RealisticDefinition(model);
    }
    orvf::DeviceOperationFactory* factory = orvf::DeviceOperationFactory::GetInstance();
    double heap_all = 0.0;
    double heap_device = 0.0;
    double variables = 0.0;
    for (auto _ : state) {
        // The factory outlives the iteration, so models parsed earlier are dropped before the
        // first heap reading. Otherwise they could be missing from the difference.
        factory->ForgetParsedDefinitions();
        const std::size_t before = HeapInUse();
        std::vector<std::unique_ptr<PlantDevice>> plant;
        for (int i = 0; i < 124; ++i) {
            auto device = std::make_unique<PlantDevice>();
            char key[8];
            // Channel and device number, both counted from 1: i = 0 gives 0101, i = 30 gives 0131,
            // i = 31 gives 0201 and i = 123 gives 0431.
            std::snprintf(key, sizeof key, "%02d%02d", i / 31 + 1, i % 31 + 1);
            // The models take turns, so each of the four serves 31 devices.
            device->definition = factory->CreateDevOpeFromFile(key, "BW-" + std::to_string(i % 4), true);
            if (!device->definition) state.SkipWithError("no definition");
            plant.push_back(std::move(device));
        }
        // Read while the plant still holds its devices, so the difference covers the device
        // objects, their handles and the models.
        const std::size_t after = HeapInUse();
        heap_all = static_cast<double>(after - before);
        // A device's own part: its object, its handle (key and model
        // reference) and its reply state.
        heap_device = static_cast<double>(sizeof(PlantDevice) + sizeof(orvf::DeviceOperation) + 64 +
                                          plant.front()->GetDefinitionState()->GetHeapBytes());
        variables = static_cast<double>(plant.front()->definition->GetVariables()->GetVariableList().size());
        benchmark::DoNotOptimize(plant);
    }
    // Leaves no parsed models behind in the shared factory for what runs next in the process.
    factory->ForgetParsedDefinitions();
    state.counters["heap_all_MiB"] = heap_all / (1024.0 * 1024.0);
    // Spreads the cost of the shared models over the 124 devices, which makes it comparable with
    // heap_per_model_B of the next benchmark.
    state.counters["heap_per_device_B"] = heap_all / 124.0;
    state.counters["own_state_per_device_B"] = heap_device;
    state.counters["variables_per_model"] = variables;
}
BENCHMARK(BM_Plant124DevicesOf4Models)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same definitions parsed once per device (as before the models were
// shared): the heap one realistic model costs.
void BM_RealisticModelParsedPerDevice(benchmark::State& state) {
    Quiet();
    const std::string text = RealisticDefinition(0);
    double heap = 0.0;
    for (auto _ : state) {
        const std::size_t before = HeapInUse();
        std::vector<std::shared_ptr<orvf::DeviceOperation>> models;
        // Load bypasses the factory, so the eight calls with one text give eight full models.
        for (int i = 0; i < 8; ++i) models.push_back(Load(text));
        // The models are still held here. Each iteration overwrites the value, so the counter
        // reports the last one.
        heap = static_cast<double>(HeapInUse() - before) / 8.0;
        benchmark::DoNotOptimize(models);
    }
    state.counters["heap_per_model_B"] = heap;
}
BENCHMARK(BM_RealisticModelParsedPerDevice)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
