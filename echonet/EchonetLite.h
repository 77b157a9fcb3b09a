#pragma once
// The face of the ECHONET Lite subsystem towards the daemon: devices found by
// a search, property values read as typed and scaled records, writes from
// value texts. Every exchange goes through the host layer and its lock.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ByteDataHolder.h"

namespace orvf {

class EchonetLite {
public:
    struct EchonetDeviceInfo {
        virtual ~EchonetDeviceInfo() = default;
        std::string dev_type_;
        std::string model_;
        std::string version_;
        std::uint8_t class_group_code_ = 0;
        std::uint8_t class_code_ = 0;
        std::string serial_number_;
        std::int32_t eoj_ = 0;
        std::string manufacture_code_;
        std::string identification_no_;
        std::int16_t virtual_pcs_value_ = -1;
        // Where the device answered the search from: reads and writes go
        // there, so that a second device with the same object code is left
        // alone. Empty: the multicast group.
        std::string address_;
    };

    struct EchonetPropertyInfo {
        virtual ~EchonetPropertyInfo() = default;
        std::string eoj_text_;
        std::string manufacture_code_;
        std::string serial_number_;
        std::uint8_t class_code_ = 0;
        std::string name_;
        std::string type_name_;
        std::uint8_t epc_ = 0;
        std::uint16_t size_ = 0;
        std::shared_ptr<ByteDataHolder> data_;
        std::string hex_text_;
        std::string unit_;
        std::int16_t scale_ = 0;
    };

    using DeviceList = std::list<std::shared_ptr<EchonetDeviceInfo>>;
    using PropertyList = std::list<std::shared_ptr<EchonetPropertyInfo>>;

    EchonetLite();
    virtual ~EchonetLite() = default;

    // Every storage battery, solar inverter and smart meter of every node that
    // answered; empty pointer when none.
    std::shared_ptr<DeviceList> DiscoverENDev();
    // One Get of `epcs` from the device; empty pointer when nothing was read.
    std::shared_ptr<PropertyList> el_host_read_rt(const std::shared_ptr<EchonetDeviceInfo>& device,
                                                  const std::vector<std::uint8_t>& epcs);
    // True when the device confirmed the write.
    bool el_host_write_rt(const std::shared_ptr<EchonetDeviceInfo>& device, std::int32_t epc,
                          const std::string& value);
};

// The write callback of the stack's own objects (node profile, controller):
// kind 1 before a read, kind 2 to store a written value.
int opt_set_callback(std::uint32_t eoj, std::uint8_t epc, const std::uint8_t* value, std::size_t size, int kind);

}  // namespace orvf
