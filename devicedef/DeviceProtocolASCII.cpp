/*
 * Builds ASCII request frames and turns replies into texts on the definition's variables. The
 * builders only pick a variant for RequestFrameWriter; the reply side runs from CheckResponseData.
 * That opens the device's state scope, verifies the block check, compares the slave address, and
 * locates the data between the leading fields and the trailer. The data text then goes to the
 * comma-separated or the fixed-width parser, which gives each piece to the variables of one
 * address and moves on to the next; unit flags are applied as the texts arrive.
 */
#include "devicedef/DeviceProtocolASCII.h"

#include <cstring>

#include "devicedef/DeviceDefinitionState.h"
#include "devicedef/DeviceOperation.h"
#include "devicedef/DeviceOperationInterface.h"
#include "devicedef/RequestFrameWriter.h"
#include "devicedef/VariableUnit.h"
#include "devicedef/Variables.h"
#include "foundation/ByteDataHolder.h"
#include "foundation/CheckSum.h"
#include "foundation/LoggerLog.h"
#include "foundation/StringUtil.h"

namespace orvf {

namespace {

const std::string kTag = "DevPcASCII";

bool IsKind(const std::string& kind, const char* name) { return StringUtil::CompareIgnoreCase(kind, name) == 0; }

// A negative length counts as 0, so a field can neither move the read position backwards nor
// shrink the trailer.
std::int32_t LengthOf(const Variableinformation& field) {
    const std::int32_t length = field.GetLength();
    return length < 0 ? 0 : length;
}

// The data length by kind from the data field's position; 0 for kinds
// without a rule.
std::int64_t DataLength(const std::string& kind, std::int32_t length, std::int32_t pos, std::int32_t trailer) {
    // May come out negative when the leading fields and the trailer overlap; the caller has to
    // test for that before using it.
    const std::int64_t rest = static_cast<std::int64_t>(length) - pos;
    // Takes off the check byte at the end and one byte before it, whatever the trailer: length 20
    // and pos 5 give 13 bytes, 5 to 17.
    if (IsKind(kind, "BCC-1")) return rest - 2;
    // The two-digit checks stand at length - trailer; BCC-4 replies end like
    // BCC-2 replies.
    if (IsKind(kind, "BCC-2") || IsKind(kind, "BCC-4")) return rest - trailer;
    // One more byte is left out in front of the check. With length 20, pos 5 and trailer 3 the
    // check stands at 17 and the data is 11 bytes, 5 to 15; BCC-2 would give 12.
    if (IsKind(kind, "BCC-3")) return rest - trailer - 1;
    // CheckBcc refuses the same unknown kinds, so CheckResponseData never gets this far with one.
    return 0;
}

// Reads two bytes at the given place, so the caller must have made sure both lie inside the reply.
// A missing digit string counts as a mismatch.
bool SameDigits(const std::shared_ptr<ByteDataHolder>& digits, const unsigned char* at) {
    return digits && digits->data != nullptr && std::memcmp(digits->data, at, 2) == 0;
}

// Every variable of the address receives the same text. The units follow in a second pass, so that
// all of them hold the new text before a unit flag is asked for its bit.
void SetText(const Variables* variables, const VariableList& list, const std::string& text) {
    for (const auto& variable : list) {
        if (variable) variable->SetReceivedText(text);
    }
    for (const auto& variable : list) {
        if (variable) DeviceProtocolASCII::ApplyUnit(variables, *variable);
    }
}

}  // namespace

// The three builders share the sizing by length and differ only in the variant handed to the
// writer.
std::shared_ptr<ByteDataHolder> DeviceProtocolASCII::CreateQueryData(DeviceOperationInterface* device,
                                                                     const std::string& protocol,
                                                                     const std::string& error_check_kind,
                                                                     const Query& query, const VariableList& fields) {
    return RequestFrameWriter::Write(device, protocol, error_check_kind, query, fields,
                                     RequestFrameWriter::Sizing::kByLength, RequestFrameWriter::Variant::kOrdinary);
}

std::shared_ptr<ByteDataHolder> DeviceProtocolASCII::CreateBroadcastQueryData(DeviceOperationInterface* device,
                                                                              const std::string& protocol,
                                                                              const std::string& error_check_kind,
                                                                              const Query& query,
                                                                              const VariableList& fields) {
    return RequestFrameWriter::Write(device, protocol, error_check_kind, query, fields,
                                     RequestFrameWriter::Sizing::kByLength, RequestFrameWriter::Variant::kBroadcast);
}

std::shared_ptr<ByteDataHolder> DeviceProtocolASCII::CreateBasicQueryData(DeviceOperationInterface* device,
                                                                          const std::string& protocol,
                                                                          const std::string& error_check_kind,
                                                                          const Query& query,
                                                                          const VariableList& fields) {
    return RequestFrameWriter::Write(device, protocol, error_check_kind, query, fields,
                                     RequestFrameWriter::Sizing::kByLength, RequestFrameWriter::Variant::kBasic);
}

// Tells CheckBcc how far from the end the check characters begin. An ErrorCheck field of 2
// followed by a closing field of 1 gives 3, which puts the check of a 20-byte reply at 17.
std::int32_t DeviceProtocolASCII::GetTrailerLength(const VariableList& fields) {
    std::int64_t trailer = 0;
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
        if (!*it || (*it)->IsNone()) continue;
        trailer += LengthOf(**it);
        if ((*it)->IsErrorCheck()) break;
    }
    // Summed in 64 bits and capped, so oversized lengths cannot wrap into a small trailer that
    // would look plausible.
    return trailer > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(trailer);
}

// A kind that is not one of the four fails, which makes each reply under such a definition a frame
// error.
bool DeviceProtocolASCII::CheckBcc(const std::string& kind, const unsigned char* data, std::int32_t length,
                                   std::int32_t trailer) {
    if (data == nullptr || length <= 0) return false;
    if (IsKind(kind, "BCC-1")) {
        if (length < 2) return false;
        // The last byte covers everything before it; the trailer plays no part for this kind.
        return data[length - 1] == CheckSum::Xor7Bit(data, static_cast<std::uint32_t>(length - 1));
    }
    // The two check characters at length - trailer, after at least the
    // bytes they cover.
    const std::int64_t at = static_cast<std::int64_t>(length) - trailer;
    // Keeps both check characters inside the reply. A trailer longer than the reply makes the
    // position negative; a trailer of 1 on 20 bytes gives 19, where the second character would lie
    // past the end.
    if (at < 0 || at + 2 > length) return false;
    const auto covered = static_cast<std::uint32_t>(at);
    // BCC-2 and BCC-4 need at least one byte in front of the check, while BCC-3 also takes a check
    // at position 0.
    if (IsKind(kind, "BCC-2")) return at >= 1 && SameDigits(CheckSum::SumHexFromSecondByte(data, covered, 1), data + at);
    if (IsKind(kind, "BCC-3")) return SameDigits(CheckSum::SumHex(data, covered, 1), data + at);
    if (IsKind(kind, "BCC-4")) return at >= 1 && SameDigits(CheckSum::Xor7BitHex(data, covered, 1), data + at);
    return false;
}

// The device must not be null. The order matters: no field is interpreted until the block check
// has matched, and no text is handed out until the address has matched too.
std::unique_ptr<FrameCheckResult> DeviceProtocolASCII::CheckResponseData(
    DeviceOperationInterface* device, const std::string& /*protocol*/, const std::string& error_check_kind,
    const unsigned char* data, std::int32_t length, const VariableList& fields, std::int32_t start_address) {
    auto result = std::make_unique<FrameCheckResult>();
    // The texts of the reply belong to this device, not to the definition.
    const DeviceDefinitionState::Scope scope(device);
    DeviceOperation* definition = device->GetDeviceOperation();
    const Variables* variables = definition != nullptr ? definition->GetVariables() : nullptr;
    // Done before the check, so a reply refused below does not leave the texts of an earlier one
    // standing as if they were new.
    if (variables != nullptr) variables->ClearReceivedTexts();
    const std::string id_prefix = "[" + device->GetDeviceId() + "] ";
    const std::int32_t trailer = GetTrailerLength(fields);
    // This exit and the address mismatch set only the error flag; the length and data members keep
    // their initial values.
    if (!CheckBcc(error_check_kind, data, length, trailer)) {
        LoggerLog::Debug(kTag, id_prefix + "Err chk not match.");
        result->frame_error_ = true;
        return result;
    }
    std::int32_t pos = 0;
    std::shared_ptr<Variableinformation> data_field;
    // Adds up the lengths of the fields before the data: leading fields of 1 and 2 put the data at
    // 3. Null and None fields take no room.
    for (const auto& field : fields) {
        if (!field || pos >= length || field->IsNone()) continue;
        if (field->IsSlaveAddress()) {
            const std::int32_t expected = device->GetSlaveAddress();
            std::int32_t error = 0;
            const std::int32_t got = field->GetIntValueAt(data, length, pos, &error);
            if (got != expected) {
                LoggerLog::Debug(kTag, "SlaveAddr is not match ");
                LoggerLog::Debug(kTag, id_prefix + "Err chk not match.");
                result->frame_error_ = true;
                return result;
            }
        } else if (field->IsData() || field->IsCsv() || field->IsUnknownBinary()) {
            // The position stays at the start of the data, and fields behind it are not visited,
            // so a slave address is compared only when it comes before the data.
            data_field = field;
            break;
        }
        pos += LengthOf(*field);
    }
    // Without a data field there is nothing to parse, and the reply passes on its block check and
    // address alone.
    if (!data_field) return result;
    const std::int64_t data_length = DataLength(error_check_kind, length, pos, trailer);
    // Must come before the string is built, since a negative length would turn into a huge size.
    // Length 8, pos 6 and trailer 3 under BCC-2 give -1 and end here; 0 is allowed and gives an
    // empty text.
    if (data_length < 0 || pos + data_length > length) {
        LoggerLog::Debug(kTag, id_prefix + "Rcv dat len err. len[" + std::to_string(data_length) + "]");
        result->frame_error_ = true;
        result->frame_length_ = length;
        return result;
    }
    const std::string text(reinterpret_cast<const char*>(data + pos), static_cast<std::size_t>(data_length));
    LoggerLog::Debug(kTag, "Rcv dat is [" + text + "]");
    bool ok = true;
    if (data_field->IsCsv()) {
        ok = ParseCsvData(variables, text, start_address);
    } else if (data_field->IsUnknownBinary()) {
        // Accepted without parsing: no variable receives a text, and the caller finds the bytes
        // through the result.
        ok = true;
    } else if (data_field->IsData()) {
        ok = ParseFixedWidthData(variables, text, start_address);
    }
    // Filled in even when parsing failed, so the error flag has to be looked at first. The address
    // lies inside the caller's reply buffer.
    result->data_ = data + pos;
    result->data_length_ = static_cast<std::int32_t>(data_length);
    result->frame_error_ = !ok;
    result->frame_length_ = length;
    return result;
}

// With start address 100, "12,,7" gives "12" to 100, an empty text to 101 and "7" to 102. Empty
// items count, so a closing comma asks for one more address, and even an empty text is one item.
bool DeviceProtocolASCII::ParseCsvData(const Variables* variables, const std::string& text, std::int32_t start_address) {
    std::int64_t address = start_address;
    std::size_t begin = 0;
    while (true) {
        const std::size_t comma = text.find(',', begin);
        const std::string item = text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
        // The address is counted in 64 bits; past the 32-bit range it finds no variables instead
        // of wrapping to a negative one.
        const std::shared_ptr<VariableList> list =
            variables != nullptr && address <= 0x7FFFFFFF ? variables->GetVariablesByAddress(
                                                                static_cast<std::int32_t>(address))
                                                          : nullptr;
        // One gap in the addresses ends the parse as a failure, though the items before it have
        // already been handed out.
        if (!list || list->empty()) {
            LoggerLog::Warning(kTag, "CSV DevXml VarInf addr is skipped.");
            return false;
        }
        SetText(variables, *list, item);
        if (comma == std::string::npos) return true;
        begin = comma + 1;
        ++address;
    }
}

// Cuts until the text is used up, so the definition needs variables at each address reached
// without a gap. An empty text succeeds at once.
bool DeviceProtocolASCII::ParseFixedWidthData(const Variables* variables, const std::string& text,
                                              std::int32_t start_address) {
    std::size_t p = 0;
    std::int64_t address = start_address;
    while (p < text.size()) {
        const std::shared_ptr<VariableList> list =
            variables != nullptr && address <= 0x7FFFFFFF ? variables->GetVariablesByAddress(
                                                                static_cast<std::int32_t>(address))
                                                          : nullptr;
        if (!list || list->empty()) {
            LoggerLog::Warning(kTag, "UnknownDat DevXml VarInf addr is skipped. [" + std::to_string(address) + "]");
            return false;
        }
        std::string field_text;
        for (const auto& variable : *list) {
            if (!variable) continue;
            // Two characters per unit of size, and a quarter of that for strings: size 4 takes 8
            // characters, or 2 as a string.
            std::int64_t width = 2 * static_cast<std::int64_t>(variable->GetSize());
            if (variable->IsString()) width /= 4;
            // A field of no width would cut again at the same place forever.
            if (width <= 0) {
                LoggerLog::Warning(kTag, "UnknownDat DevXml VarInf width err. [" + std::to_string(address) + "]");
                return false;
            }
            // The last field may be short: "1234567" cut by 4 gives "1234" and "567". The position
            // then passes the end, which stops the outer loop without an error.
            field_text = p < text.size() ? text.substr(p, static_cast<std::size_t>(width)) : std::string();
            p += static_cast<std::size_t>(width);
            // The first variable that is not null decides the width for the whole address; the
            // others get the same text without moving the position again.
            if (!field_text.empty()) break;
        }
        SetText(variables, *list, field_text);
        ++address;
    }
    return true;
}

// Does nothing for variables that are not unit flags or whose bit is clear; a unit set earlier is
// not taken back here.
void DeviceProtocolASCII::ApplyUnit(const Variables* variables, const Variableinformation& variable) {
    if (variables == nullptr || !variable.IsUnit()) return;
    const auto* unit = dynamic_cast<const VariableUnit*>(&variable);
    if (unit == nullptr || !unit->IsBitSet()) return;
    const std::shared_ptr<VariableList> targets = variables->GetVariablesByAddress(variable.GetTarget());
    if (!targets) return;
    for (const auto& target : *targets) {
        // The unit goes into the current device state, not into the target, because the definition
        // is shared by all devices of the model. The scope opened in CheckResponseData has to be
        // in force.
        if (target) DeviceDefinitionState::Current().SetUnit(target.get(), variable.GetDefaultValue());
    }
}

}  // namespace orvf
