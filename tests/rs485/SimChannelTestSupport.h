#pragma once

// The simulated side of the tests' sample channel: the sample PCS at address
// 1 and the sample meter at 2 on a serial channel, as register maps of the
// simulated communication daemon that their definitions decode.

#include "OrvfcdSimulator.h"

namespace orvf {
namespace sim_channel_test {

constexpr int kPcs = 1;
constexpr int kMeter = 2;

// A Modbus RTU device answering as its own address, on the line the
// description helpers configure: 9600 bit/s, 8 data bits, one stop bit,
// even parity.
inline orvfsim::DeviceConfig SimDevice(int address) {
    orvfsim::DeviceConfig device;
    device.address = address;
    device.backend = orvfsim::Backend::kRtu;
    device.slave_id = address;
    device.baud_code = 3;
    device.data_bits_code = 3;
    device.stop_bits_code = 0;
    device.parity_code = 0;
    return device;
}

inline void AddSimChannel(orvfsim::Plant& plant, int channel) {
    auto& serial = plant.AddChannel(channel, 1);
    auto pcs = SimDevice(kPcs);
    // The sample numbers its registers from 1 (AddressOffset 1): its 0x0100
    // is the wire's 0x00FF.
    pcs.holding.push_back({0x00FF, {120, 0, 57920, 0, 0, 3512, 3498, 0}});
    pcs.holding.push_back({0x0200, {0x5043, 0x5330, 0x3030, 0x3100}});
    pcs.holding.push_back({0x0300, {1000, 0, 0}});
    serial.devices.push_back(pcs);
    auto meter = SimDevice(kMeter);
    meter.input.push_back({0x0010, {1500, 0}});
    meter.input.push_back({0x0020, {188, 24832}});
    serial.devices.push_back(meter);
}

}  // namespace sim_channel_test
}  // namespace orvf
