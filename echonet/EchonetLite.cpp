/*
 * Turns ECHONET Lite answer frames into device and property records and hands writes to the host
 * layer. DiscoverENDev searches and has Describe build a record for each accepted frame; that
 * record supplies the object code, address and manufacturer code that el_host_read_rt and
 * el_host_write_rt pass on. A read looks up the answering object in the stack's tables for name
 * and unit, then takes value and scale from the frame. Writes to the stack's own objects go
 * another way: the first EchonetLite constructed registers opt_set_callback, which checks and
 * stores them.
 */
#include "echonet/EchonetLite.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <regex>

#include "echonet/ElHost.h"
#include "echonet/stack/MidFrame.h"
#include "echonet/stack/MidLocalObjects.h"
#include "echonet/stack/MidPropertyTables.h"
#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"
#include "foundation/TextCleaner.h"
#include "foundation/XmlUtil.h"

namespace orvf {

namespace {

const char* const kTag = "ENL";

// One property copied out of a frame. While taken is false the other fields carry no answer, so
// callers test it first.
struct Value {
    bool taken = false;
    std::uint8_t type = 0;
    std::uint8_t size = 0;
    std::uint8_t bytes[kMaxEdt] = {};
};

Value Take(const std::vector<std::uint8_t>& frame, std::uint8_t epc) {
    Value value;
    value.taken = MidRecvDevicePropGet(frame.data(), frame.size(), epc, &value.type, &value.size, value.bytes,
                                       sizeof value.bytes, nullptr) == MID_OK;
    return value;
}

// Stops at the first zero byte or at the property's size, so zero padding is dropped and a text
// that fills the property needs no terminator.
std::string TextUpToZero(const Value& value, std::size_t from = 0) {
    std::string out;
    for (std::size_t i = from; i < value.size && value.bytes[i] != 0; ++i) out += static_cast<char>(value.bytes[i]);
    // A device's own texts (maker's model, serial number) enter here.
    return TextCleaner::Clean(out);
}

std::string UpperHex(const std::uint8_t* bytes, std::size_t count) {
    std::string out;
    char text[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(text, sizeof text, "%02X", bytes[i]);
        out += text;
    }
    return out;
}

std::string LowerEpc(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

// Null marks a type without a name here; el_host_read_rt then leaves that property out of its
// result.
const char* TypeName(std::uint8_t type) {
    switch (type) {
    case 0x02: return "int16";
    case 0x04: return "int32";
    case 0x11: case 0x91: return "char";
    case 0x12: return "uint16";
    case 0x14: return "uint32";
    default: return nullptr;
    }
}

// Reads the object code at byte 4 and the class at byte 5 unchecked, and calls a class other than
// 0x79 and 0x7D a SmartMeter. It therefore relies on DiscoverENDev having filtered frame length
// and class first. A property the frame lacks leaves its field at the default.
std::shared_ptr<EchonetLite::EchonetDeviceInfo> Describe(const ElHost::Frame& frame) {
    const std::vector<std::uint8_t>& data = frame.data;
    auto info = std::make_shared<EchonetLite::EchonetDeviceInfo>();
    const std::uint8_t cls = data[5];
    info->dev_type_ = cls == 0x79 ? "HouseHoldSolarPowerGeneration" : cls == 0x7D ? "StorageBattery" : "SmartMeter";
    Value v = Take(data, 0x8C);
    if (v.taken) info->model_ = TextUpToZero(v);
    v = Take(data, 0x82);
    // The first two bytes are skipped; the text starts at the third.
    if (v.taken) info->version_ = TextUpToZero(v, 2);
    info->class_group_code_ = data[4];
    info->class_code_ = data[5];
    v = Take(data, 0x8D);
    if (v.taken) info->serial_number_ = TextUpToZero(v);
    info->eoj_ = static_cast<std::int32_t>(MidGetEoj(data.data() + 4));
    v = Take(data, 0x8A);
    if (v.taken && v.size >= 3) info->manufacture_code_ = "0x" + UpperHex(v.bytes, 3);
    v = Take(data, 0x83);
    if (v.taken && (v.size == 17 || v.size == 9)) info->identification_no_ = "0x" + UpperHex(v.bytes, v.size);
    // Compares manufacture_code_, so that must be filled first. The two bytes come low byte first
    // and are signed: 9C FF gives 0xFF9C, which is -100.
    if (info->class_group_code_ == 0x02 && info->class_code_ == 0x79 &&
        info->manufacture_code_ == kOwnManufacturerCode) {
        v = Take(data, 0xF9);
        if (v.taken && v.size >= 2) info->virtual_pcs_value_ = static_cast<std::int16_t>(v.bytes[0] | (v.bytes[1] << 8));
    }
    info->address_ = frame.from;
    return info;
}

// "0.001kWh" -> scale 3, unit "kWh"; "10W" -> scale -1.
void SplitUnit(std::string* unit, std::int16_t* scale) {
    static const std::regex kNumber("[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?",
                                    std::regex::ECMAScript);
    std::smatch match;
    // A number of one character is no multiplier: "1W" keeps its text and gets scale 0, as does
    // "kWh", where no number is found.
    if (unit->size() <= 1 || !std::regex_search(*unit, match, kNumber) || match.length(0) <= 1) {
        *scale = 0;
        return;
    }
    std::string number = match.str(0);
    if (!number.empty() && (number[0] == '+' || number[0] == '-')) number.erase(0, 1);
    // Positive scales count decimal places, negative ones count zeros: "0.1" has three characters
    // and gives 3 - 2 = 1, while "100" gives 1 - 3 = -2.
    if (number.size() >= 2 && number[1] == '.') {
        *scale = static_cast<std::int16_t>(number.size() - 2);
    } else {
        *scale = static_cast<std::int16_t>(1 - static_cast<int>(number.size()));
    }
    *unit = match.suffix().str();
}

std::once_flag g_callback_once;

}  // namespace

EchonetLite::EchonetLite() {
    // Registration happens once per process, however many objects are made. It takes the host
    // lock, so a thread already holding that lock must not construct the first EchonetLite.
    std::call_once(g_callback_once, [] {
        std::lock_guard<std::mutex> lock(ElHost::Lock());
        MidSetDefaultWriteCallback(&opt_set_callback);
    });
}

std::shared_ptr<EchonetLite::DeviceList> EchonetLite::DiscoverENDev() {
    LoggerLog::Verbose(kTag, "DiscoverENDev : start");
    auto host = std::make_shared<ElHost>();
    auto frames = std::make_shared<ElHost::FrameList>();
    if (!host->hostApp_search(frames)) return nullptr;
    auto devices = std::make_shared<DeviceList>();
    for (const ElHost::Frame& frame : *frames) {
        if (frame.data.size() < kFrameHeaderSize) continue;
        const std::uint8_t cls = frame.data[5];
        if (cls != 0x79 && cls != 0x7D && cls != 0x88) continue;
        auto info = Describe(frame);
        // Model and serial number are the device's own text and are escaped for the log; the type
        // and identification number are built here from fixed words and hex digits.
        LoggerLog::Debug(kTag, "DiscoverENDev : Success. DevType = [" + info->dev_type_ + "] Model = [" +
                                   LogSafeText::Escape(info->model_) + "] SrllNumber_ = [" +
                                   LogSafeText::Escape(info->serial_number_) + "] IdentificationNo = [" +
                                   info->identification_no_ + "]");
        devices->push_back(info);
    }
    if (devices->empty()) return nullptr;
    return devices;
}

std::shared_ptr<EchonetLite::PropertyList> EchonetLite::el_host_read_rt(
    const std::shared_ptr<EchonetDeviceInfo>& device, const std::vector<std::uint8_t>& epcs) {
    if (!device || epcs.empty()) return nullptr;
    auto host = std::make_shared<ElHost>();
    auto frames = std::make_shared<ElHost::FrameList>();
    // The request goes to one device, so several answer frames count as a failure just as none
    // does.
    if (!host->hostApp_read(frames, device->eoj_, epcs, device->address_) || frames->size() != 1) return nullptr;
    const std::vector<std::uint8_t>& frame = frames->front().data;
    // The tables are chosen by the object that answered, taken from the frame, not by the code in
    // the device record.
    const std::uint32_t object = MidGetEoj(frame.data() + 4);
    auto result = std::make_shared<PropertyList>();
    // An EPC that is skipped leaves no placeholder, so the result can be shorter than epcs. Match
    // entries by epc_, not by position.
    for (std::uint8_t epc : epcs) {
        auto info = std::make_shared<EchonetPropertyInfo>();
        info->epc_ = epc;
        info->eoj_text_ = UpperHex(frame.data() + 4, 3);
        info->class_code_ = frame[5];
        const std::string where = "eoj[" + LowerEpc(object) + "]rEpc = [" + LowerEpc(epc) + "]";
        const AnlzRow* table = nullptr;
        if (MidGetAnlzTbl(object, &table) != MID_OK) {
            LoggerLog::Debug(kTag, "<el_host_read_rt>:find anlz tbl err  " + where);
            continue;
        }
        const NameTableRow* names = nullptr;
        if (MidFindNameTbl(object, &names) != MID_OK) {
            LoggerLog::Debug(kTag, "<el_host_read_rt>:find name tbl err  " + where);
            continue;
        }
        const AnlzRow* row = nullptr;
        if (MidChkAnlzTbl(object, epc, 0, table, &row) != MID_OK) {
            LoggerLog::Debug(kTag, "<el_host_read_rt>:epc vl chk err  " + where);
            continue;
        }
        const NameTableRow* name = nullptr;
        if (MidFindNameRow(epc, names, &name) != MID_OK) continue;
        Value v = Take(frame, 0x8A);
        // Stored without the "0x" that Describe puts before the same code, so the two texts do not
        // compare equal.
        if (v.taken && v.size >= 3) info->manufacture_code_ = UpperHex(v.bytes, 3);
        v = Take(frame, 0x8D);
        if (v.taken) info->serial_number_ = TextUpToZero(v);
        // Changes the caller's device record, which matters if it is shared.
        device->class_code_ = frame[5];
        info->name_ = name->name ? name->name : "";
        v = Take(frame, epc);
        // An EPC missing from the answer still gets a record with name and unit, but data_ stays
        // null and hex_text_ empty; callers must check before using the value.
        if (v.taken) {
            const char* type_name = TypeName(v.type);
            if (!type_name) continue;
            info->type_name_ = type_name;
            info->size_ = v.size;
            info->data_ = std::make_shared<ByteDataHolder>(static_cast<std::int32_t>(v.size));
            std::memcpy(info->data_->data, v.bytes, v.size);
            info->hex_text_ = XmlUtil::ToHexString(info->data_);
        }
        if (name->unit && *name->unit) info->unit_ = name->unit;
        // For these two classes the scale is part of the table's unit text; for 0x88 it comes from
        // the meter's answer.
        if (frame[5] == 0x79 || frame[5] == 0x7D) {
            // A solar inverter's cumulative-energy unit property scales only energy.
            SplitUnit(&info->unit_, &info->scale_);
        } else if (frame[5] == 0x88 && !info->unit_.empty()) {
            // Taken from the same answer, with no further request. Without 0xE1 the loop ends:
            // this property and those after it are left out, while earlier ones are still
            // returned.
            const Value unit = Take(frame, 0xE1);
            if (!unit.taken) break;
            // Same sign rule as SplitUnit: 0x03 gives 3, the scale of "0.001kWh", and 0x0A gives
            // -1, that of "10W". Other codes keep scale 0.
            switch (unit.bytes[0]) {
            case 0x01: info->scale_ = 1; break;
            case 0x02: info->scale_ = 2; break;
            case 0x03: info->scale_ = 3; break;
            case 0x04: info->scale_ = 4; break;
            case 0x0A: info->scale_ = -1; break;
            case 0x0B: info->scale_ = -2; break;
            case 0x0C: info->scale_ = -3; break;
            case 0x0D: info->scale_ = -4; break;
            default: break;
            }
        }
        result->push_back(info);
    }
    if (result->empty()) return nullptr;
    return result;
}

// Just the low eight bits of epc are passed on, so 0x180 would become 0x80; keep it within 0 to
// 0xFF.
bool EchonetLite::el_host_write_rt(const std::shared_ptr<EchonetDeviceInfo>& device, std::int32_t epc,
                                   const std::string& value) {
    if (!device) return false;
    auto host = std::make_shared<ElHost>();
    return host->hostApp_write(static_cast<std::uint8_t>(epc), value, device->eoj_, device->dev_type_,
                               device->manufacture_code_, device->address_);
}

// Returns 0 when there is nothing to do or the value was stored, 4 for an unusable size or current
// value, 100 for an unknown kind or a failed store, and otherwise the range check's own code.
int opt_set_callback(std::uint32_t eoj, std::uint8_t epc, const std::uint8_t* value, std::size_t size, int kind) {
    if (kind == 1) return 0;
    if (kind != 2) return 100;
    if (!value || size == 0 || size > kMaxEdt) return 4;
    // Works on a copy because the merge below changes a byte and the caller's buffer is const. The
    // size test above keeps the copy within bounds.
    std::uint8_t bytes[kMaxEdt] = {};
    std::memcpy(bytes, value, size);
    if (eoj == kNodeProfileEoj && epc == 0xBF) {
        std::uint8_t current[kMaxEdt] = {};
        std::uint8_t current_size = 0;
        if (MidGetPropertyLocal(eoj, epc, &current_size, current) != MID_OK || current_size < 2 || size < 2) return 4;
        // Host form: least significant byte first; the top bit stays the node's own.
        bytes[1] = static_cast<std::uint8_t>((current[1] & 0x80) | (bytes[1] & 0x7F));
    }
    // Runs after the merge, so the bytes checked are exactly the bytes stored.
    const int range = MidRangeCheck(eoj, epc, size, bytes);
    if (range != 0) return range;
    if (MidSetPropertyLocal(eoj, epc, size, bytes) == MID_OK) return 0;
    std::printf("[OPT_SET]Set Property Error! eoj[0x%06lX] epc[0x%02X] len[%d]\n", static_cast<unsigned long>(eoj),
                epc, static_cast<int>(size));
    return 100;
}

}  // namespace orvf
