/*
 * Builds a Plant of channels and devices from a JSON device file, and converts bytes to and from
 * hex text. FromFile reads the whole text and hands it to FromJson, which walks the channels and
 * gives each device to ParseDevice; small getters then read the single fields and register blocks.
 * An absent optional field takes a default, while a value found bad throws at once with its path
 * in the file, so a caller never receives a half-filled plant. A plant can also be put together in
 * code through AddChannel.
 */
#include "OrvfcdPlant.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvfsim {

namespace {

using Poco::JSON::Array;
using Poco::JSON::Object;

// Marked noreturn so that functions with a result, such as GetTable, can end in a call to it
// without a return statement.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("device file: " + what); }

// Numbers may be written as JSON numbers or as texts ("0x0100" for register
// addresses reads better in a plant file).
long ToLong(const Poco::Dynamic::Var& value, const std::string& what) {
    try {
        if (value.isString()) {
            const std::string text = value.toString();
            std::size_t used = 0;
            // Base 0 lets the prefix choose the base: "0x0100" gives 256, "100" gives 100, and a
            // leading zero means octal, so "0100" gives 64.
            const long number = std::stol(text, &used, 0);
            // stol stops quietly at the first character it can't use. For "12ab" it returns 12
            // with used at 2 of 4 characters, which is refused here.
            if (used != text.size()) Fail(what + ": not a number: " + text);
            return number;
        }
        return value.convert<long>();
    } catch (const std::runtime_error&) {
        // The Fail inside the try block lands here and passes on unchanged. Without this handler
        // the next one would catch it and replace its message with one that lacks the offending
        // text.
        throw;
    } catch (const std::exception&) {  // Poco's conversion errors too
        Fail(what + ": not a number");
    }
}

// The limits apply only to a value that is present; the fallback is returned unchecked. A caller
// may therefore pass a fallback outside the range, as ParseDevice does with address 0. The where
// text is the path so far, which gives messages such as "channels[0].devices[2].port out of range:
// 70000".
long GetLong(const Object::Ptr& object, const std::string& key, long fallback, long low, long high,
             const std::string& where) {
    if (!object->has(key)) return fallback;
    const long value = ToLong(object->get(key), where + "." + key);
    if (value < low || value > high) Fail(where + "." + key + " out of range: " + std::to_string(value));
    return value;
}

// No range is checked here, so a caller that needs an order or a limit between values has to test
// it, as the curve does for sunrise and sunset.
double GetDouble(const Object::Ptr& object, const std::string& key, double fallback, const std::string& where) {
    if (!object->has(key)) return fallback;
    try {
        return object->get(key).convert<double>();
    } catch (const Poco::Exception&) {
        Fail(where + "." + key + ": not a number");
    }
}

// The value is turned into text whatever its JSON type, so a number comes back as its digits.
// Callers with a fixed set of words compare the result and refuse the rest.
std::string GetString(const Object::Ptr& object, const std::string& key, const std::string& fallback) {
    if (!object->has(key)) return fallback;
    return object->get(key).toString();
}

RegisterTable GetTable(const Object::Ptr& object, const std::string& where) {
    const std::string table = GetString(object, "table", "holding");
    if (table == "holding") return RegisterTable::kHolding;
    if (table == "input") return RegisterTable::kInput;
    Fail(where + ".table must be holding or input: " + table);
}

// An absent key means no blocks and is fine, but a key that is present must hold a list of
// objects, each with a list of values. The order of the file is kept, and overlapping blocks are
// not compared with each other.
std::vector<RegisterBlock> GetBlocks(const Object::Ptr& device, const std::string& key, const std::string& where) {
    std::vector<RegisterBlock> blocks;
    if (!device->has(key)) return blocks;
    Array::Ptr list = device->getArray(key);
    if (!list) Fail(where + "." + key + " must be a list of blocks");
    for (std::size_t i = 0; i < list->size(); ++i) {
        Object::Ptr block = list->getObject(static_cast<unsigned>(i));
        const std::string at = where + "." + key + "[" + std::to_string(i) + "]";
        if (!block) Fail(at + " must be an object");
        RegisterBlock result;
        result.start = static_cast<uint16_t>(GetLong(block, "start", 0, 0, 0xFFFF, at));
        Array::Ptr values = block->getArray("values");
        if (!values) Fail(at + ".values must be a list");
        for (std::size_t v = 0; v < values->size(); ++v) {
            const long value = ToLong(values->get(static_cast<unsigned>(v)), at + ".values");
            // A register may be written as signed or unsigned, so the range spans both forms. The
            // cast keeps the low 16 bits: -1 and 65535 both store 0xFFFF.
            if (value < -32768 || value > 0xFFFF) Fail(at + ".values: out of range: " + std::to_string(value));
            result.values.push_back(static_cast<uint16_t>(value));
        }
        // The sum is one past the last register and is wider than 16 bits, so it can't wrap. Start
        // 0xFFFE with two values gives exactly 0x10000 and passes; a third value fails.
        if (result.start + result.values.size() > 0x10000) Fail(at + " runs past register 0xFFFF");
        blocks.push_back(std::move(result));
    }
    return blocks;
}

DeviceConfig ParseDevice(const Object::Ptr& object, int channel_type, const std::string& where) {
    DeviceConfig device;
    device.address = static_cast<int>(GetLong(object, "address", 0, 1, 31, where));
    // A missing address has passed the line above as its fallback 0, outside the range of 1 to 31.
    // This test turns that case into an error of its own.
    if (!object->has("address")) Fail(where + ".address missing");
    // The channel type only sets the default: tcp on type 2 (lan), rtu otherwise. The file may
    // name another backend for any channel.
    const std::string backend = GetString(object, "backend", channel_type == 2 ? "tcp" : "rtu");
    if (backend == "rtu") {
        device.backend = Backend::kRtu;
    } else if (backend == "tcp") {
        device.backend = Backend::kTcp;
    } else if (backend == "ascii") {
        device.backend = Backend::kAscii;
    } else {
        Fail(where + ".backend must be rtu, tcp or ascii: " + backend);
    }
    device.slave_id = static_cast<int>(GetLong(object, "slave", device.address, 0, 255, where));
    // Two keys feed one field, so the order counts: "slave" falls back to the address, then
    // "unitId" falls back to that result and wins when both are given. Address 5 with slave 7
    // gives 7; adding unitId 9 gives 9.
    device.slave_id = static_cast<int>(GetLong(object, "unitId", device.slave_id, 0, 255, where));
    device.baud_code = static_cast<int>(GetLong(object, "baudCode", 3, 0, 255, where));
    device.data_bits_code = static_cast<int>(GetLong(object, "dataBitsCode", 3, 0, 255, where));
    device.stop_bits_code = static_cast<int>(GetLong(object, "stopBitsCode", 0, 0, 255, where));
    device.parity_code = static_cast<int>(GetLong(object, "parityCode", 255, 0, 255, where));
    device.port = static_cast<int>(GetLong(object, "port", 502, 0, 65535, where));
    device.ip = GetString(object, "ip", "");
    device.holding = GetBlocks(object, "holding", where);
    device.input = GetBlocks(object, "input", where);
    // The presence of the object switches the curve on, so an empty one enables it with the
    // defaults: 6 to 18 hours and a peak of 0.
    if (object->has("curve")) {
        Object::Ptr curve = object->getObject("curve");
        const std::string at = where + ".curve";
        if (!curve) Fail(at + " must be an object");
        device.curve.enabled = true;
        device.curve.sunrise_hour = GetDouble(curve, "sunrise", 6.0, at);
        device.curve.sunset_hour = GetDouble(curve, "sunset", 18.0, at);
        device.curve.peak = GetDouble(curve, "peak", 0.0, at);
        device.curve.table = GetTable(curve, at);
        device.curve.address = static_cast<uint16_t>(GetLong(curve, "register", 0, 0, 0xFFFF, at));
        device.curve.words = static_cast<int>(GetLong(curve, "words", 1, 1, 2, at));
        device.curve.low_word_first = GetLong(curve, "lowWordFirst", 0, 0, 1, at) != 0;
        // Equal hours are refused too, so the span from sunrise to sunset is always above zero for
        // an accepted curve.
        if (!(device.curve.sunset_hour > device.curve.sunrise_hour)) Fail(at + ": sunset must follow sunrise");
    }
    // Follows the pattern of the curve, but a counter takes two registers unless told otherwise,
    // where a curve takes one.
    if (object->has("counter")) {
        Object::Ptr counter = object->getObject("counter");
        const std::string at = where + ".counter";
        if (!counter) Fail(at + " must be an object");
        device.counter.enabled = true;
        device.counter.start = GetDouble(counter, "start", 0.0, at);
        device.counter.scale = GetDouble(counter, "scale", 1.0, at);
        device.counter.table = GetTable(counter, at);
        device.counter.address = static_cast<uint16_t>(GetLong(counter, "register", 0, 0, 0xFFFF, at));
        device.counter.words = static_cast<int>(GetLong(counter, "words", 2, 1, 2, at));
        device.counter.low_word_first = GetLong(counter, "lowWordFirst", 0, 0, 1, at) != 0;
    }
    if (object->has("ascii")) {
        Object::Ptr table = object->getObject("ascii");
        if (!table) Fail(where + ".ascii must be an object of request hex to reply hex");
        for (const auto& [request, reply] : *table) {
            std::vector<uint8_t> bytes;
            std::string key = request;
            // Keys are stored in lower case, the form ToHex writes, so a request turned into hex
            // by ToHex can be compared with them directly. The cast to unsigned char is needed
            // because tolower is undefined for negative values.
            for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The decoded bytes are thrown away; the calls only prove that both texts are hex.
            // What goes into the table is the text, with the reply in the case of the file.
            if (!FromHex(key, bytes) || !FromHex(reply.toString(), bytes)) {
                Fail(where + ".ascii: not hex: " + request);
            }
            device.ascii_table[key] = reply.toString();
        }
    }
    return device;
}

}  // namespace

Plant Plant::FromJson(const std::string& text) {
    Poco::Dynamic::Var root;
    try {
        Poco::JSON::Parser parser;
        root = parser.parse(text);
    } catch (const Poco::Exception& error) {
        Fail("not JSON: " + error.displayText());
    }
    // The parser also accepts a top-level list, which arrives as another type. Testing the type
    // first keeps the extract below from throwing an exception of its own.
    if (root.type() != typeid(Object::Ptr)) Fail("the top level must be an object");
    Object::Ptr object = root.extract<Object::Ptr>();
    if (!object) Fail("the top level must be an object");
    Plant plant;
    plant.utc_offset_minutes = static_cast<int>(GetLong(object, "utcOffsetMinutes", 0, -24 * 60, 24 * 60, "plant"));
    Array::Ptr channels = object->getArray("channels");
    if (!channels) Fail("channels must be a list");
    for (std::size_t i = 0; i < channels->size(); ++i) {
        Object::Ptr channel = channels->getObject(static_cast<unsigned>(i));
        const std::string where = "channels[" + std::to_string(i) + "]";
        if (!channel) Fail(where + " must be an object");
        ChannelConfig config;
        config.number = static_cast<int>(GetLong(channel, "number", 0, 0, 0x7FFFFFFF, where));
        const std::string type = GetString(channel, "type", "serial");
        if (type == "serial") {
            config.type = 1;
        } else if (type == "lan") {
            config.type = 2;
        } else {
            Fail(where + ".type must be serial or lan: " + type);
        }
        // The new channel is not in the plant yet, so the lookup sees only earlier ones. A channel
        // without a number counts as 0, which means a second one without a number fails here.
        if (plant.FindChannel(config.number) != nullptr) Fail(where + ": channel number used twice");
        if (channel->has("devices")) {
            Array::Ptr devices = channel->getArray("devices");
            if (!devices) Fail(where + ".devices must be a list");
            for (std::size_t d = 0; d < devices->size(); ++d) {
                Object::Ptr device = devices->getObject(static_cast<unsigned>(d));
                const std::string at = where + ".devices[" + std::to_string(d) + "]";
                if (!device) Fail(at + " must be an object");
                DeviceConfig parsed = ParseDevice(device, config.type, at);
                // Addresses must be unique within one channel only; address 5 may appear again on
                // another channel.
                for (const DeviceConfig& other : config.devices) {
                    if (other.address == parsed.address) Fail(at + ": address used twice");
                }
                config.devices.push_back(std::move(parsed));
            }
        }
        plant.channels.push_back(std::move(config));
    }
    return plant;
}

// Failure to open and bad content both end in a runtime_error with the same prefix, so a caller
// can handle them in one place.
Plant Plant::FromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("device file: cannot open " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return FromJson(text.str());
}

// Returns the stored channel rather than the local one, so devices added through the reference end
// up in the plant. Numbers are not compared here as FromJson does; with two equal ones,
// FindChannel returns the first added.
ChannelConfig& Plant::AddChannel(int number, int type) {
    ChannelConfig channel;
    channel.number = number;
    channel.type = type;
    channels.push_back(channel);
    return channels.back();
}

// Returns null when no channel has the number. The pointer refers to the plant's own entry, so it
// must not outlive the plant.
const ChannelConfig* Plant::FindChannel(int number) const {
    for (const ChannelConfig& channel : channels) {
        if (channel.number == number) return &channel;
    }
    return nullptr;
}

// Writes two lower-case digits per byte, high half first, without a prefix or separators: 0xA5
// becomes "a5", and a size of 0 gives an empty text.
std::string ToHex(const uint8_t* bytes, std::size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

// Takes digits of either case but no prefix or spaces: "0A1f" gives the bytes 10 and 31, while
// "0x10" fails at the x. Earlier content of bytes is dropped in every case, and after a failure it
// is empty, never partly filled. An empty text succeeds with no bytes.
bool FromHex(const std::string& text, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (text.size() % 2 != 0) return false;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // Reading text[i + 1] stays in range because an odd length was refused above.
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) {
            bytes.clear();
            return false;
        }
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}

}  // namespace orvfsim
