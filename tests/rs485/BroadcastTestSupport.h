#pragma once

// The sample channel (PCS at address 1, meter at 2) as a self-consumption
// broadcast channel: a PCS definition that self-consumption control may
// limit, and an output control that a test sets up as the plant's
// self-consumption settings would.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rs485/ChannelControllerTestSupport.h"
#include "rs485/DeviceControllerTestSupport.h"

namespace orvf {
namespace broadcast_test {

// Device numbers the description helpers give the sample channel's devices.
constexpr std::int32_t kPcsDeviceNumber = 11;
constexpr std::int32_t kMeterDeviceNumber = 12;

// The sample PCS without its battery sub-device (a PCS with sub-devices is
// no self-consumption PCS), able to stop itself through the board, with a
// "limit on" operation for the broadcast and, when asked, an "O-control"
// sequence.
inline std::string BroadcastPcs(bool ocontrol) {
    using description_test::Replace;
    std::string text = description_test::PcsWithoutOControl();
    Replace(text,
            "<lggrdev:SubDeviceInfo DeviceNo=\"1\"><lggrdev:DeviceType>Battery</lggrdev:DeviceType>"
            "</lggrdev:SubDeviceInfo>",
            "");
    Replace(text, "<lggrdev:EmergencyStopMode>1</lggrdev:EmergencyStopMode>",
            "<lggrdev:EmergencyStopMode>0</lggrdev:EmergencyStopMode>");
    Replace(text, "<lggrdev:OperationInfo Mode=\"Stop\"",
            "<lggrdev:OperationInfo Mode=\"limit on\" OperationId=\"7\"><lggrdev:Query QueryId=\"3\" Function=\"6\" "
            "Address=\"0x0300\"/><lggrdev:Response><lggrdev:ResponseId>2</lggrdev:ResponseId></lggrdev:Response>"
            "</lggrdev:OperationInfo><lggrdev:OperationInfo Mode=\"Stop\"");
    if (ocontrol) {
        Replace(text, "</lggrdev:OperationSequence>",
                "</lggrdev:OperationSequence><lggrdev:OperationSequence Mode=\"O-control\" SequenceId=\"2\">"
                "<lggrdev:OperationId>3</lggrdev:OperationId></lggrdev:OperationSequence>");
    }
    return text;
}

// Self-consumption control on, in the mode given (1 digital, 2 analog).
class BroadcastControl : public device_test::FakeOutputControl {
public:
    explicit BroadcastControl(int control_mode) : mode(control_mode) { self_consumption = true; }

    bool IsSelfConsumptionBroadcast() override { return broadcast; }
    bool IsSelfConsumptionDigitalMode() override { return mode == 1; }
    bool IsSelfConsumptionAnalogMode() override { return mode == 2; }
    float GetSelfConsumptionOutputRate() override { return rate.load(); }
    std::vector<std::int32_t> GetPurchaseMeterDeviceIds() override { return meters; }
    bool IsPurchaseMeter(std::int32_t number) override {
        return std::find(meters.begin(), meters.end(), number) != meters.end();
    }
    std::int32_t GetPurchaseMeterIntervalMs(std::int32_t interval_ms) override {
        return broadcast ? std::min(meter_interval_ms, interval_ms) : 0;
    }
    std::optional<std::int32_t> GetAnalogBroadcastIntervalMs() override {
        return mode == 2 ? std::optional<std::int32_t>(analog_interval_ms) : std::nullopt;
    }
    std::optional<std::int32_t> GetAnalogUprValue() override {
        return mode == 2 ? std::optional<std::int32_t>(upr_value) : std::nullopt;
    }

    int mode;
    bool broadcast = true;
    std::atomic<float> rate{0.0f};
    std::vector<std::int32_t> meters;
    std::int32_t meter_interval_ms = 0;
    std::int32_t analog_interval_ms = 10000;
    std::int32_t upr_value = 0;
};

}  // namespace broadcast_test
}  // namespace orvf
