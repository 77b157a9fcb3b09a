// Byte layout of the exchange between the logger and the communication
// daemon, written down a second time for the simulator from the layout
// tables alone. It must not come from the daemon's own headers: a peer that
// shares the daemon's constants would agree with any mistake in them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvfsim::layout {

constexpr int kMaxAddress = 31;

// Request header.
constexpr std::size_t kTotalSizeOffset = 0;
constexpr std::size_t kHeaderChannelOffset = 8;
constexpr std::size_t kChannelTypeOffset = 12;
constexpr std::size_t kHeaderSize = 64;

constexpr int kTypeSerial = 1;
constexpr int kTypeLan = 2;
constexpr std::size_t kSerialRequestSize = 4285;
constexpr std::size_t kLanRequestSize = 4966;

// Serial body.
constexpr std::size_t kSerialChannelOffset = 64;
constexpr std::size_t kSerialBaudOffset = 68;
constexpr std::size_t kSerialEntriesOffset = 69;
constexpr std::size_t kSerialEntrySize = 7;
constexpr std::size_t kSerialSlotsOffset = 286;

// LAN body.
constexpr std::size_t kLanEntriesOffset = 68;
constexpr std::size_t kLanEntrySize = 29;
constexpr std::size_t kLanSlotsOffset = 967;

// Inside a LAN entry.
constexpr std::size_t kLanIpOffset = 1;
constexpr std::size_t kLanIpSize = 17;
constexpr std::size_t kLanPortOffset = 19;
constexpr std::size_t kLanUnitIdOffset = 23;
constexpr std::size_t kLanTimeoutOffset = 27;

// Command slot: address byte, then int16 frame length and the frame.
constexpr std::size_t kSlotSize = 129;
constexpr std::size_t kSlotBodySize = 128;
constexpr std::size_t kMaxFrameSize = 126;

// Response.
constexpr std::size_t kResponseSize = 13739;
constexpr std::size_t kStatusOffset = 64;
constexpr std::size_t kResultsOffset = 68;
constexpr std::size_t kResultSize = 441;
constexpr std::size_t kResultDataOffset = 3;
constexpr std::size_t kResultDataSize = 438;

constexpr int kStatusOk = 0;
constexpr int kStatusBusy = 10;
constexpr int kStatusFailure = 1;

// Reception status bits of a result slot.
constexpr int kBitTimeout = 4;
constexpr int kBitParity = 8;
constexpr int kBitFraming = 16;

constexpr std::size_t SerialEntry(int address) { return kSerialEntriesOffset + kSerialEntrySize * (address - 1); }
constexpr std::size_t LanEntry(int address) { return kLanEntriesOffset + kLanEntrySize * (address - 1); }
constexpr std::size_t SerialSlot(int address) { return kSerialSlotsOffset + kSlotSize * (address - 1); }
constexpr std::size_t LanSlot(int address) { return kLanSlotsOffset + kSlotSize * (address - 1); }
constexpr std::size_t Result(int address) { return kResultsOffset + kResultSize * (address - 1); }

static_assert(SerialEntry(31) == 279, "entry of address 31 ends the serial entries");
static_assert(SerialSlot(31) + kSlotSize == kSerialRequestSize, "slot of address 31 ends a serial request");
static_assert(LanSlot(31) + kSlotSize == kLanRequestSize, "slot of address 31 ends a LAN request");
static_assert(Result(31) + kResultSize == kResponseSize, "result of address 31 ends the response");

// Line byte of a serial port entry from a device's codes.
constexpr uint8_t LineByte(int data_bits_code, int stop_bits_code, int parity_code) {
    int line = 0;
    if (data_bits_code >= 1 && data_bits_code <= 3) line |= data_bits_code;
    if (stop_bits_code == 1) line |= 4;
    if (stop_bits_code == 2) line |= 8;
    if (parity_code == 0) line |= 16;
    if (parity_code == 1) line |= 48;
    return static_cast<uint8_t>(line);
}

}  // namespace orvfsim::layout
