#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvf {

// The request buffer of one exchange with the communication daemon: for one
// channel, the port settings of up to 31 devices and at most one query per
// device. The layout of the request and of the daemon's response is fixed
// byte by byte by the daemon; every position the RS-485 side uses is named
// here, so that no offset is written out anywhere else.
//
// Multi-byte integers are in the host's byte order, unaligned. The entry,
// command slot and result slot of address a are the (a-1)-th of their tables.
//
// Not thread-safe: the channel controller decides who writes when.
class DeviceComProcessAccessData {
public:
    // ---- Channel types and addresses ----
    static constexpr int kChannelTypeSerial = 1;
    static constexpr int kChannelTypeLan = 2;
    static constexpr int kMinAddress = 1;
    static constexpr int kMaxAddress = 31;
    static constexpr int kAddressCount = 31;

    // ---- Request: common header ----
    static constexpr std::size_t kHeaderSize = 64;
    static constexpr std::size_t kHeaderTotalSizeOffset = 0;     // int32
    static constexpr std::size_t kHeaderChannelNumberOffset = 8;  // int32
    static constexpr std::size_t kHeaderChannelTypeOffset = 12;   // uint8

    // ---- Request: serial body ----
    static constexpr std::size_t kSerialRequestSize = 4285;
    static constexpr std::size_t kSerialChannelNumberOffset = 64;  // int32, before every send
    static constexpr std::size_t kSerialBaudRateOffset = 68;       // uint8 code, before every send
    static constexpr std::size_t kSerialPortEntryTableOffset = 69;
    static constexpr std::size_t kSerialPortEntrySize = 7;
    static constexpr std::size_t kSerialCommandSlotTableOffset = 286;

    // Serial port entry fields.
    static constexpr std::size_t kPortAddressOffset = 0;         // uint8, 0 = unused
    static constexpr std::size_t kPortLineSettingsOffset = 1;    // uint8
    static constexpr std::size_t kPortTimeoutOffset = 2;         // uint16, ms
    static constexpr std::size_t kPortDelimiterTypeOffset = 4;    // uint8
    static constexpr std::size_t kPortAfterDelimiterOffset = 5;  // uint8
    static constexpr std::size_t kPortIntervalOffset = 6;        // uint8, 4 ms units

    // ---- Request: LAN body ----
    static constexpr std::size_t kLanRequestSize = 4966;
    static constexpr std::size_t kLanReservedOffset = 64;  // int32, zero
    static constexpr std::size_t kLanEntryTableOffset = 68;
    static constexpr std::size_t kLanEntrySize = 29;
    static constexpr std::size_t kLanCommandSlotTableOffset = 967;

    // LAN entry fields.
    static constexpr std::size_t kLanAddressOffset = 0;          // uint8, 0 = unused
    static constexpr std::size_t kLanIpAddressOffset = 1;        // NUL-terminated text
    static constexpr std::size_t kLanIpAddressSize = 17;
    static constexpr std::size_t kLanIpAddressMaxLength = 16;    // characters before the NUL
    static constexpr std::size_t kLanTcpPortOffset = 19;         // int32
    static constexpr std::size_t kLanUnitIdOffset = 23;          // int32
    static constexpr std::size_t kLanTimeoutOffset = 27;         // int16, ms

    // ---- Request: command slot (serial and LAN) ----
    static constexpr std::size_t kCommandSlotSize = 129;
    static constexpr std::size_t kCommandSlotAddressOffset = 0;  // uint8, 0 = no query
    static constexpr std::size_t kCommandOffset = 1;             // int16 length, then the frame
    static constexpr std::size_t kCommandMaxSize = 128;          // length field and frame together
    // Frame byte that holds the slave address (serial) or the unit id (LAN,
    // after the Modbus TCP header); 0 there marks a broadcast.
    static constexpr std::size_t kSerialFrameAddressByte = 0;
    static constexpr std::size_t kLanFrameAddressByte = 6;
    static constexpr std::size_t kCommandLengthFieldSize = 2;

    // ---- Response ----
    static constexpr std::size_t kResponseSize = 13739;
    static constexpr std::size_t kResponseHeaderSize = 64;
    static constexpr std::size_t kResponseStatusOffset = 64;  // int32
    static constexpr std::int32_t kResponseStatusSuccess = 0;
    static constexpr std::int32_t kResponseStatusBusy = 10;  // the daemon's command thread was busy
    static constexpr std::size_t kResultSlotTableOffset = 68;
    static constexpr std::size_t kResultSlotSize = 441;

    // Result slot fields.
    static constexpr std::size_t kResultLengthOffset = 0;  // int16, received bytes
    static constexpr std::size_t kResultStatusOffset = 2;  // uint8, bits below
    static constexpr std::size_t kResultDataOffset = 3;
    static constexpr std::size_t kResultDataSize = 438;
    static constexpr std::uint8_t kResultTimeoutBit = 4;
    static constexpr std::uint8_t kResultParityBit = 8;
    static constexpr std::uint8_t kResultFramingBit = 16;

    // A serial or LAN request with its header written and all else zero.
    // Any other type gives an object without buffer (size 0).
    DeviceComProcessAccessData(int channel_number, int channel_type);
    virtual ~DeviceComProcessAccessData();

    DeviceComProcessAccessData(const DeviceComProcessAccessData&) = delete;
    DeviceComProcessAccessData& operator=(const DeviceComProcessAccessData&) = delete;

    // A new object with a byte copy of the buffer.
    std::shared_ptr<DeviceComProcessAccessData> Clone() const;

    // Reduces the buffer to one query: the entry that holds the address keeps
    // its bytes and its slot gets the command; every other entry and slot is
    // marked unused. False when no entry holds the address (every entry and
    // slot is then cleared); false and nothing changed for a command that
    // does not fit a slot (over kCommandMaxSize bytes) or a buffer of another
    // type.
    bool SetCommand(int address, const std::uint8_t* bytes, int length);

    std::uint8_t* GetBuffer() { return buffer_.empty() ? nullptr : buffer_.data(); }
    const std::uint8_t* GetBuffer() const { return buffer_.empty() ? nullptr : buffer_.data(); }
    int GetSize() const { return static_cast<int>(buffer_.size()); }
    int GetChannelNumber() const { return channel_number_; }
    int GetChannelType() const { return channel_type_; }

    // The places of one address; null for an address outside 1..31 and for a
    // buffer of another kind (a port entry only in a serial buffer, a LAN
    // entry only in a LAN buffer).
    std::uint8_t* GetPortEntry(int address);
    std::uint8_t* GetLanEntry(int address);
    std::uint8_t* GetCommandSlot(int address);
    const std::uint8_t* GetCommandSlot(int address) const;

    static bool IsValidAddress(int address) { return address >= kMinAddress && address <= kMaxAddress; }
    // 4285, 4966, or 0 for another type.
    static std::size_t RequestSizeOf(int channel_type);
    // Where a request of the type keeps its command slots; 0 for another type.
    static std::size_t CommandSlotTableOffsetOf(int channel_type);
    // The result slot of the address in a kResponseSize-byte response; null
    // for a missing response or an address outside 1..31.
    static const std::uint8_t* GetResultSlot(const std::uint8_t* response, int address);

    // Unaligned host-order integers.
    static std::int32_t ReadInt32(const std::uint8_t* at);
    static void WriteInt32(std::uint8_t* at, std::int32_t value);
    static std::int16_t ReadInt16(const std::uint8_t* at);
    static void WriteInt16(std::uint8_t* at, std::int16_t value);

private:
    // Entry table of this buffer's type (port entries or LAN entries).
    std::size_t EntryTableOffset() const;
    std::size_t EntrySize() const;

    std::vector<std::uint8_t> buffer_;
    int channel_number_;
    int channel_type_;
};

}  // namespace orvf
