// devdef_probe: builds the request of one operation of a device definition,
// or judges and decodes one reply, the way the RS-485 poller does.
//
//   devdef_probe --def FILE --slave N [--unit N] --op ID query
//   devdef_probe --def FILE --slave N [--unit N] --op ID reply HEX
//
// "query" prints the request buffer (length field included) as spaced
// hexadecimal. "reply" prints the outcome, then every decoded value as
// "id branch value", one a line. Exit status 0 when the request was built or
// the reply gave an outcome, 1 otherwise, 2 for wrong arguments.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "devicedef/Condition.h"
#include "devicedef/DeviceDefinitionReader.h"
#include "devicedef/DeviceOperation.h"
#include "devicedef/DeviceOperationInterface.h"
#include "devicedef/OperationInfo.h"
#include "devicedef/ResponseCondition.h"
#include "devicedef/Structures.h"
#include "devicedef/Variables.h"
#include "foundation/ByteDataHolder.h"
#include "foundation/XmlNode.h"

namespace {

// Gives an operation the addresses from the command line and collects the decoded values as text,
// so that main can print them after the outcome.
class ProbeDevice : public orvf::DeviceOperationInterface {
public:
    ProbeDevice(std::shared_ptr<orvf::DeviceOperation> definition, int slave, int unit)
        : definition_(std::move(definition)), slave_(slave), unit_(unit) {}

    void SetMeasurementValue(const std::string& branch_no, const std::string& measurement_id,
                             std::int32_t /*scale_factor*/, double value, const std::string& /*unit*/) override {
        char text[64];
        std::snprintf(text, sizeof text, "%.10g", value);
        // The measurement id comes before the branch, the reverse of the parameter order. Ten
        // significant digits are kept, so 230.5 prints as 230.5 without trailing zeros.
        lines_.push_back(measurement_id + " " + branch_no + " " + text);
    }
    orvf::DeviceOperation* GetDeviceOperation() override { return definition_.get(); }
    std::int32_t GetSlaveAddress() override { return slave_; }
    std::int32_t GetUnitId() override { return unit_; }
    std::string GetDeviceId() override { return "probe"; }

    const std::vector<std::string>& Lines() const { return lines_; }

private:
    std::shared_ptr<orvf::DeviceOperation> definition_;
    int slave_;
    int unit_;
    std::vector<std::string> lines_;
};

int Usage() {
    std::cerr << "usage: devdef_probe --def FILE --slave N [--unit N] --op ID query\n"
                 "       devdef_probe --def FILE --slave N [--unit N] --op ID reply HEX\n";
    return 2;
}

// Separators are dropped before the digits are paired, so "01:0A" and "0 10A" both give the bytes
// 01 and 0A. An odd number of digits or any other character fails, a "0x" prefix included. Empty
// text succeeds with no bytes.
bool ParseHex(const std::string& text, std::vector<unsigned char>* bytes) {
    std::string digits;
    for (const char c : text) {
        if (c == ' ' || c == ':' || c == '\t') continue;
        // The cast is needed because isxdigit is undefined for negative values, which a plain char
        // can hold.
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
        digits += c;
    }
    if (digits.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        bytes->push_back(static_cast<unsigned char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return true;
}

// Joins the names with commas and no spaces. A null list gives an empty string, and a null entry
// counts as an empty name.
std::string Names(const orvf::VariableList* list) {
    std::string out;
    if (list == nullptr) return out;
    for (const auto& variable : *list) {
        if (!out.empty()) out += ",";
        out += variable ? variable->GetName() : std::string();
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string def_path;
    std::string command;
    std::string hex;
    int slave = -1;
    int unit = 0;
    int op = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that ends the line without its value matches no branch below and falls through
        // to the usage text.
        const bool has_value = i + 1 < argc;
        if (arg == "--def" && has_value) {
            def_path = argv[++i];
        } else if (arg == "--slave" && has_value) {
            slave = std::atoi(argv[++i]);
        } else if (arg == "--unit" && has_value) {
            unit = std::atoi(argv[++i]);
        } else if (arg == "--op" && has_value) {
            op = std::atoi(argv[++i]);
        } else if (arg == "query" && command.empty()) {
            // The test for an empty command makes a second "query" or "reply" a usage error.
            command = arg;
        } else if (arg == "reply" && command.empty() && has_value) {
            command = arg;
            hex = argv[++i];
        } else {
            return Usage();
        }
    }
    // op starts at -1 to tell a missing option from operation 0, which is accepted.
    if (def_path.empty() || command.empty() || op < 0) return Usage();

    const std::unique_ptr<orvf::XmlNode> tree = orvf::XmlNode::ParseFile(def_path);
    // A file that cannot be parsed and one that yields no definition both end as null here and
    // share one message.
    std::shared_ptr<orvf::DeviceOperation> definition =
        tree ? orvf::DeviceDefinitionReader::ReadDevices("probe", *tree) : nullptr;
    if (!definition) {
        std::cerr << "no definition in " << def_path << "\n";
        return 1;
    }
    const std::shared_ptr<orvf::OperationInfo> operation = definition->GetOperationInfo(op);
    if (!operation) {
        std::cerr << "no operation " << op << "\n";
        return 1;
    }
    ProbeDevice device(definition, slave, unit);

    if (command == "query") {
        const std::shared_ptr<orvf::ByteDataHolder> buffer = operation->CreateQueryData(&device);
        // The first two bytes hold the length, so a shorter buffer cannot be read below.
        if (!buffer || buffer->length < 2) {
            std::cerr << "no request\n";
            return 1;
        }
        // The length is stored low byte first and does not count its own two bytes. A buffer
        // starting 08 00 gives 8, so ten bytes are printed.
        const int frame = buffer->data[0] | (buffer->data[1] << 8);
        std::string out;
        // Stops at the buffer's end as well, in case the length field claims more than the buffer
        // holds.
        for (int i = 0; i < frame + 2 && i < buffer->length; ++i) {
            char text[4];
            std::snprintf(text, sizeof text, "%02X", buffer->data[i]);
            if (!out.empty()) out += " ";
            out += text;
        }
        std::cout << out << "\n";
        return 0;
    }

    std::vector<unsigned char> reply;
    // Bad hexadecimal counts as a wrong argument, so it ends with status 2 and not 1.
    if (!ParseHex(hex, &reply)) return Usage();
    const std::shared_ptr<orvf::ResponseCondition> outcome =
        operation->CheckResponse(&device, reply.data(), static_cast<std::int32_t>(reply.size()));
    if (!outcome) {
        std::cout << "outcome none\n";
        return 1;
    }
    // A frame error is tested first, so it is named as such even when IsError holds too.
    std::cout << "outcome " << (outcome->IsFrameError() ? "frame-error" : outcome->IsError() ? "error" : "normal")
              << "\n";
    std::cout << "default " << (outcome->IsDefault() ? 1 : 0) << "\n";
    std::cout << "matched " << Names(outcome->GetMatchedVariables()) << "\n";
    std::cout << "unmatched " << Names(outcome->GetUnmatchedVariables()) << "\n";
    std::cout << "status " << outcome->GetStatusCode() << "\n";
    // -1 means that the outcome carries no condition and so names no following operation.
    std::cout << "next " << (outcome->GetCondition() != nullptr ? outcome->GetCondition()->GetOperationId() : -1)
              << "\n";
    // The values of an error reply are not decoded, so only the outcome lines are printed for it.
    // Otherwise the decoders report each value through SetMeasurementValue, which fills the
    // device's lines.
    if (!outcome->IsError()) {
        if (const orvf::Variables* variables = definition->GetVariables()) {
            variables->ReceiveMeasurementValues(&device, outcome->GetData(), outcome->GetDataLength(),
                                                outcome->GetStartAddress());
        }
        if (const orvf::Structures* structures = definition->GetStructures()) {
            structures->ReceiveMeasurementValues(&device, outcome->GetData(), outcome->GetDataLength(),
                                                 outcome->GetStartAddress());
        }
    }
    // Printed last, in the order the decoders delivered them: those of the variables come before
    // those of the structures. An error outcome still ends with status 0, since the reply was
    // judged.
    for (const std::string& line : device.Lines()) std::cout << line << "\n";
    return 0;
}
