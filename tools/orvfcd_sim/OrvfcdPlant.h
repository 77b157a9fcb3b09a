// The simulated plant: channels and the devices behind each RS-485 address,
// read from a JSON device file or built in code by a test.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orvfsim {

enum class Backend { kRtu, kTcp, kAscii };
enum class RegisterTable { kHolding, kInput };

// A run of registers from `start`; the device's map spans all its blocks.
struct RegisterBlock {
    uint16_t start = 0;
    std::vector<uint16_t> values;
};

// Output power as a half-sine over the day: 0 before sunrise and after
// sunset, `peak` (in register units) half-way between them.
struct PowerCurve {
    bool enabled = false;
    double sunrise_hour = 6.0;  // local hours, see Plant::utc_offset_minutes
    double sunset_hour = 18.0;
    double peak = 0.0;
    RegisterTable table = RegisterTable::kHolding;
    uint16_t address = 0;
    int words = 1;  // 1 or 2; a pair is high word first unless low_word_first
    bool low_word_first = false;
};

// An energy counter that grows by the curve's power integrated over time:
// every hour at power P adds P * scale.
struct EnergyCounter {
    bool enabled = false;
    double start = 0.0;
    double scale = 1.0;
    RegisterTable table = RegisterTable::kHolding;
    uint16_t address = 0;
    int words = 2;
    bool low_word_first = false;
};

struct DeviceConfig {
    int address = 0;  // RS-485 address 1..31: entry, slot and result of the exchange
    Backend backend = Backend::kRtu;
    int slave_id = 1;  // RTU slave address, or the Modbus TCP unit id

    // Serial line settings as the plant settings hold them; the port entry
    // must carry the line byte that these codes give, and the request the
    // baud code, or the device does not answer.
    int baud_code = 3;
    int data_bits_code = 3;
    int stop_bits_code = 0;
    int parity_code = 255;

    // LAN entry: port and, when not empty, the IP text it must hold.
    int port = 502;
    std::string ip;

    std::vector<RegisterBlock> holding;
    std::vector<RegisterBlock> input;
    PowerCurve curve;
    EnergyCounter counter;

    // ASCII devices: request frame as lower-case hex -> reply frame as hex.
    std::map<std::string, std::string> ascii_table;
};

struct ChannelConfig {
    int number = 1;
    int type = 1;  // 1 serial, 2 LAN
    std::vector<DeviceConfig> devices;
};

struct Plant {
    std::vector<ChannelConfig> channels;
    int utc_offset_minutes = 0;  // local time of the curve's hours

    // Throw std::runtime_error with the reason when the text or the file
    // is not a valid device file.
    static Plant FromJson(const std::string& text);
    static Plant FromFile(const std::string& path);

    ChannelConfig& AddChannel(int number, int type);
    const ChannelConfig* FindChannel(int number) const;
};

std::string ToHex(const uint8_t* bytes, std::size_t size);
// Empty and false when the text is not an even number of hex digits.
bool FromHex(const std::string& text, std::vector<uint8_t>& bytes);

}  // namespace orvfsim
