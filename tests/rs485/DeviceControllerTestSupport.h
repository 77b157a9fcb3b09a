#pragma once

// A device controller on a definition of its own, with fakes of the layers
// above (services, output control) and a Modbus RTU responder that answers
// the controller's command slot in its result slot, with the faults a test
// asks for. One cycle is run the way the channel runs it.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/ByteDataHolder.h"
#include "foundation/CheckSum.h"
#include "foundation/Clock.h"
#include "foundation/TimeStamp.h"
#include "rs485/DeviceComProcessAccessData.h"
#include "rs485/DeviceDescriptionTestSupport.h"
#include "rs485/LoggingInfoDevice.h"
#include "rs485/RS485DeviceController.h"
#include "rs485/RS485DeviceServices.h"
#include "rs485/RS485OutputControl.h"

namespace orvf {
namespace device_test {

using Access = DeviceComProcessAccessData;

// Operations: logging list 1, 2 (1 judges an alarm bit, 2 has a TIMEOUT
// block); O-control list 10, 11; Initialize list 20, 21 ("Seigenchi"), 22;
// IG-O-control list 30; "limit on" 3, "Stop" 4, "Restart" 5, "Reboot" 6,
// "serial" 7, "scan" 8. Registers: 0x0100 power, 0x0101 alarm bits (bit 1
// an error), 0x0102 voltage, 0x0200.. serial text, 0x0300.. limits.
inline std::string Definition(const std::string& type = "PCS") {
    auto seq = [](const std::string& mode, const std::string& id, std::vector<int> ops) {
        std::string s = "<lggrdev:OperationSequence Mode=\"" + mode + "\" SequenceId=\"" + id + "\">";
        for (int op : ops) s += "<lggrdev:OperationId>" + std::to_string(op) + "</lggrdev:OperationId>";
        return s + "</lggrdev:OperationSequence>";
    };
    auto read = [](int id, const std::string& mode, const std::string& address, int number,
                   const std::string& blocks = "<lggrdev:Normal><lggrdev:Condition Mode=\"TRUE\"/></lggrdev:Normal>") {
        return "<lggrdev:OperationInfo Mode=\"" + mode + "\" OperationId=\"" + std::to_string(id) +
               "\"><lggrdev:Query QueryId=\"1\" Function=\"3\" Address=\"" + address + "\" Number=\"" +
               std::to_string(number) + "\"/><lggrdev:Response><lggrdev:ResponseId>1</lggrdev:ResponseId>" + blocks +
               "</lggrdev:Response></lggrdev:OperationInfo>";
    };
    auto write = [](int id, const std::string& mode, const std::string& query, const std::string& address) {
        return "<lggrdev:OperationInfo Mode=\"" + mode + "\" OperationId=\"" + std::to_string(id) +
               "\"><lggrdev:Query QueryId=\"" + query + "\" Function=\"6\" Address=\"" + address +
               "\" WriteData=\"1\"/><lggrdev:Response><lggrdev:ResponseId>2</lggrdev:ResponseId>"
               "<lggrdev:Normal><lggrdev:Condition Mode=\"TRUE\"/></lggrdev:Normal>"
               "</lggrdev:Response></lggrdev:OperationInfo>";
    };
    const std::string alarm =
        "<lggrdev:Error><lggrdev:Condition Mode=\"OR\"><lggrdev:CompareBit>"
        "<lggrdev:CompareVariableName>Alarm</lggrdev:CompareVariableName>"
        "<lggrdev:CompareVariableBit>1</lggrdev:CompareVariableBit></lggrdev:CompareBit></lggrdev:Condition>"
        "</lggrdev:Error><lggrdev:Normal><lggrdev:Condition Mode=\"TRUE\"/></lggrdev:Normal>";
    const std::string timeout_block =
        "<lggrdev:Error><lggrdev:Condition Mode=\"TIMEOUT\"/></lggrdev:Error>"
        "<lggrdev:Normal><lggrdev:Condition Mode=\"TRUE\"/></lggrdev:Normal>";
    const std::string field =
        "<lggrdev:VariableInfo Type=\"char\" Name=\"SlaveAddress\"/>"
        "<lggrdev:VariableInfo Type=\"char\" Name=\"Function\"/>"
        "<lggrdev:VariableInfo Type=\"uint16\" Name=\"Address\"/>";
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
               "<lggrdev:Devices xmlns:lggrdev=\"urn:orvf:device-definition:1\" FileName=\"Test.xml\" "
               "Version=\"1\"><lggrdev:Device><lggrdev:DeviceInfo><lggrdev:Type>") +
           type +
           "</lggrdev:Type><lggrdev:Manufacturer>Test</lggrdev:Manufacturer><lggrdev:Model>T-1</lggrdev:Model>"
           "<lggrdev:RS485Mode>ModbusRTU</lggrdev:RS485Mode><lggrdev:ExpressionNo>Dec</lggrdev:ExpressionNo>"
           "</lggrdev:DeviceInfo><lggrdev:Operations>" +
           seq("Logging", "1", {1, 2}) + seq("O-control", "2", {10, 11}) + seq("Initialize", "3", {20, 21, 22}) +
           seq("IG-O-control", "4", {30}) + read(1, "read", "0x0100", 2, alarm) +
           read(2, "read", "0x0102", 1, timeout_block) + write(3, "limit on", "3", "0x0300") +
           write(4, "Stop", "4", "0x0301") + write(5, "Restart", "4", "0x0302") + write(6, "Reboot", "4", "0x0303") +
           read(7, "serial", "0x0200", 2) + read(8, "scan", "0x0100", 1) + write(10, "limit", "3", "0x0300") +
           write(11, "limit", "3", "0x0304") + read(20, "init", "0x0100", 1) + write(21, "init", "5", "0x0305") +
           read(22, "init", "0x0102", 1) + read(30, "ig", "0x0100", 2) +
           "</lggrdev:Operations><lggrdev:Properties><lggrdev:Property><lggrdev:Variables>"
           "<lggrdev:VariableInfo Type=\"int16\" Name=\"Power\" Address=\"0x0100\" MeasurementId=\"111202\" "
           "Unit=\"kW\"/>"
           "<lggrdev:VariableInfo Type=\"bitfield16\" Name=\"Alarm\" Address=\"0x0101\" Bit=\"1\" ErrCode=\"E101\" "
           "ErrLevel=\"2\" Desc=\"Alarm\"/>"
           "<lggrdev:VariableInfo Type=\"uint16\" Name=\"Voltage\" Address=\"0x0102\" MeasurementId=\"101100\" "
           "Unit=\"V\"/>"
           "<lggrdev:VariableInfo Type=\"string\" Name=\"SerialNumber\" Address=\"0x0200\" Number=\"2\"/>"
           "</lggrdev:Variables></lggrdev:Property><lggrdev:Queries>"
           "<lggrdev:QueryInfo Name=\"read\" QueryId=\"1\">" +
           field +
           "<lggrdev:VariableInfo Type=\"uint16\" Name=\"Number\"/>"
           "<lggrdev:VariableInfo Type=\"uint16\" Name=\"ErrorCheck\"/></lggrdev:QueryInfo>"
           "<lggrdev:QueryInfo Name=\"limit\" QueryId=\"3\">" +
           field +
           "<lggrdev:VariableInfo Type=\"uint16\" Name=\"Limit\" Value0=\"0\" Value100=\"1000\"/>"
           "<lggrdev:VariableInfo Type=\"uint16\" Name=\"ErrorCheck\"/></lggrdev:QueryInfo>"
           "<lggrdev:QueryInfo Name=\"write\" QueryId=\"4\">" +
           field +
           "<lggrdev:VariableInfo Type=\"uint16\" Name=\"WriteData\"/>"
           "<lggrdev:VariableInfo Type=\"uint16\" Name=\"ErrorCheck\"/></lggrdev:QueryInfo>"
           "<lggrdev:QueryInfo Name=\"initial limit\" QueryId=\"5\">" +
           field +
           "<lggrdev:VariableInfo Type=\"uint16\" Name=\"Seigenchi\" DefaultValue=\"1000\"/>"
           "<lggrdev:VariableInfo Type=\"uint16\" Name=\"ErrorCheck\"/></lggrdev:QueryInfo>"
           "</lggrdev:Queries><lggrdev:Responses>"
           "<lggrdev:ResponseInfo Name=\"read reply\" ResponseId=\"1\">"
           "<lggrdev:VariableInfo Type=\"char\" Name=\"SlaveAddress\"/>"
           "<lggrdev:VariableInfo Type=\"char\" Name=\"Function\"/>"
           "<lggrdev:VariableInfo Type=\"char\" Name=\"ByteCount\"/>"
           "<lggrdev:VariableInfo Type=\"unknownbinary\" Name=\"Data\"/>"
           "<lggrdev:VariableInfo Type=\"uint16\" Name=\"ErrorCheck\"/></lggrdev:ResponseInfo>"
           "<lggrdev:ResponseInfo Name=\"write echo\" ResponseId=\"2\">" +
           field +
           "<lggrdev:VariableInfo Type=\"uint16\" Name=\"Data\"/>"
           "<lggrdev:VariableInfo Type=\"uint16\" Name=\"ErrorCheck\"/></lggrdev:ResponseInfo>"
           "</lggrdev:Responses><lggrdev:ErrorCheck>CRC</lggrdev:ErrorCheck></lggrdev:Properties>"
           "</lggrdev:Device></lggrdev:Devices>";
}

// What a test sets of the output control and the self-consumption control,
// and what the controller handed them.
class FakeOutputControl : public RS485OutputControl {
public:
    bool IsSelfConsumptionEnabled() override { return self_consumption; }
    float GetSelfConsumptionOutputRate() override { return self_consumption_rate; }
    std::int32_t GetUprControlBehavior() override { return upr_behavior; }
    void SetSelfConsumptionValue(const std::shared_ptr<TimeStamp>&, const std::string&, const std::string& branch,
                                 const std::string& id, double, std::int32_t, std::int32_t,
                                 const std::string&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        self_consumption_values.push_back(branch + ":" + id);
    }
    bool IsOutputControlEnabled() override { return output_control; }
    bool IsIGOControlCondition() override { return ig_condition; }
    bool IsOutputControllable() override { return true; }
    std::int32_t GetCurrentControlRate(const std::string&) override { return control_rate; }
    void SetMeterValue(const std::shared_ptr<TimeStamp>&, const std::string&, const std::string& branch,
                       const std::string& id, double, std::int32_t, std::int32_t) override {
        std::lock_guard<std::mutex> lock(mutex_);
        meter_values.push_back(branch + ":" + id);
    }
    void UpdateOutputRate(std::int32_t rate) override {
        std::lock_guard<std::mutex> lock(mutex_);
        applied_rates.push_back(rate);
    }
    bool ProcOutputControl() override { return true; }

    bool self_consumption = false;
    float self_consumption_rate = 100.0f;
    std::int32_t upr_behavior = 0;
    bool output_control = false;
    bool ig_condition = false;
    std::int32_t control_rate = 100;
    std::vector<std::string> self_consumption_values;
    std::vector<std::string> meter_values;
    std::vector<std::int32_t> applied_rates;

private:
    // The channels' threads report at once (a test reads after they stop).
    std::mutex mutex_;
};

// The summary side and the backward-flow state as a test sets them.
class FakeServices : public RS485DeviceServices {
public:
    class Record : public RS485DeviceValueRecord {
    public:
        explicit Record(FakeServices* owner) : owner_(owner) {}
        void AddValue(const std::shared_ptr<TimeStamp>&, const std::string& branch, const std::string& id, double value,
                      std::int32_t, const std::string&, const std::shared_ptr<MeasurementDevice>&,
                      std::int32_t) override {
            owner_->values[branch + ":" + id] = value;
        }

    private:
        FakeServices* owner_;
    };

    std::shared_ptr<RS485DeviceValueRecord> AttachDevice(std::int32_t, const std::string&,
                                                         const std::shared_ptr<MeasurementDevice>&) override {
        return std::make_shared<Record>(this);
    }
    bool IsSummaryRunning() override { return summary_running; }
    std::int32_t GetBackwardFlowState() override { return backward_flow_state; }
    // The plant's tables: a UPR (3) stops the PCS until its recovery
    // command and allows no rate meanwhile.
    bool IsRestartAfterStop(std::int32_t code) override { return code == 0 || code == 3; }
    bool IsOutputControlAllowed(std::int32_t code) override { return code != 3; }
    void ReleaseBackwardFlow() override { ++released; }

    bool summary_running = true;
    std::int32_t backward_flow_state = 0;
    int released = 0;
    std::map<std::string, double> values;
};

// The faults a reply can carry.
enum class Reply {
    kNormal,   // the registers as they are
    kTimeout,  // status bit 4, nothing received
    kParity,   // status bit 8
    kFraming,  // status bit 16
    kBadCrc,   // a reply whose check sum is wrong
    kShort,    // a reply of another byte count than asked: no outcome
    kNone,     // no result slot is handed in
};

// Answers a command slot as a Modbus RTU device with these registers would.
class Responder {
public:
    std::map<std::uint16_t, std::uint16_t> registers;
    // The frames received, in order: function code and register address.
    std::vector<std::pair<int, int>> received;

    // The 441-byte result slot of the reply to the command slot.
    std::vector<std::uint8_t> Answer(const std::uint8_t* command_slot, Reply fault) {
        std::vector<std::uint8_t> slot(Access::kResultSlotSize, 0);
        const std::int16_t length = Access::ReadInt16(command_slot + Access::kCommandOffset);
        const std::uint8_t* frame = command_slot + Access::kCommandOffset + Access::kCommandLengthFieldSize;
        if (length < 6) return slot;
        const int function = frame[1];
        const int address = (frame[2] << 8) | frame[3];
        const int count = (frame[4] << 8) | frame[5];
        received.emplace_back(function, address);
        std::vector<std::uint8_t> reply;
        if (function == 3 || function == 4) {
            const int words = fault == Reply::kShort ? count + 1 : count;
            reply = {frame[0], static_cast<std::uint8_t>(function), static_cast<std::uint8_t>(words * 2)};
            for (int i = 0; i < words; ++i) {
                const std::uint16_t value = registers[static_cast<std::uint16_t>(address + i)];
                reply.push_back(static_cast<std::uint8_t>(value >> 8));
                reply.push_back(static_cast<std::uint8_t>(value & 0xFF));
            }
        } else {
            registers[static_cast<std::uint16_t>(address)] = static_cast<std::uint16_t>(count);
            reply.assign(frame, frame + 6);
        }
        const auto crc = CheckSum::Crc16Modbus(reply.data(), static_cast<std::uint32_t>(reply.size()));
        reply.insert(reply.end(), crc->data, crc->data + crc->length);
        if (fault == Reply::kBadCrc) reply.back() ^= 0xFF;
        std::uint8_t status = 0;
        if (fault == Reply::kTimeout) status = Access::kResultTimeoutBit;
        if (fault == Reply::kParity) status = Access::kResultParityBit;
        if (fault == Reply::kFraming) status = Access::kResultFramingBit;
        if (status != 0) {
            slot[Access::kResultStatusOffset] = status;
            return slot;
        }
        Access::WriteInt16(slot.data() + Access::kResultLengthOffset, static_cast<std::int16_t>(reply.size()));
        std::copy(reply.begin(), reply.end(), slot.begin() + Access::kResultDataOffset);
        return slot;
    }
};

// One device of channel 1 at address 3 on the test definition (or the
// definition text given), with its fakes and a responder.
class DeviceRig {
public:
    explicit DeviceRig(const std::string& definition = Definition(), const std::string& children = "",
                       int address = 3) {
        description_test::InstallDefinition("Test.xml", definition);
        description_test::LoadPlant(description_test::Channel(
            1, description_test::Address(address, "<modbusAddress>3</modbusAddress>" + children, "Test")));
        info = LoggingInfoDevice::Create(description_test::ChannelEntry(), description_test::AddressEntry());
        if (info) device = std::make_unique<RS485DeviceController>(1, info, services, output);
    }

    // One cycle as the channel runs it: the access question, the query,
    // the reply with the fault. False when nothing was sent.
    bool Cycle(Reply fault = Reply::kNormal) {
        device->StartCycle();
        return Poll(fault);
    }
    // A poll within the running cycle (a re-poll).
    bool Poll(Reply fault = Reply::kNormal) {
        std::vector<std::uint8_t> command(Access::kCommandSlotSize, 0xEE);
        last_sent_operation = 0;
        if (!device->GetIsDeviceAccess()) return false;
        if (!device->PutOStream(command.data()) || command[0] == 0) return false;
        last_sent_operation = device->GetCurrentOperationId();
        if (fault == Reply::kNone) return true;
        if (between) between();
        const auto result = responder.Answer(command.data(), fault);
        device->ReceiveResponse(result.data(), std::make_shared<TimeStamp>(Clock::Now()));
        return true;
    }

    std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
    std::shared_ptr<FakeOutputControl> output = std::make_shared<FakeOutputControl>();
    std::shared_ptr<LoggingInfoDevice> info;
    std::unique_ptr<RS485DeviceController> device;
    Responder responder;
    int last_sent_operation = 0;
    // Runs while the query is out, before its reply is handed in.
    std::function<void()> between;
};

}  // namespace device_test
}  // namespace orvf
