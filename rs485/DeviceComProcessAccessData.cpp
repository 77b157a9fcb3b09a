/*
 * Lays out the request buffer for one channel and finds the places of an address in requests and
 * responses. The constructor sizes the buffer by channel type and writes the header. Callers then
 * fill entries and command slots through the returned pointers, and SetCommand narrows the buffer
 * to a single query. The buffer keeps its size from construction on, so those pointers stay valid
 * as long as the object lives. A type other than serial or LAN leaves the buffer empty, which has
 * to be ruled out before any indexing.
 */
#include "rs485/DeviceComProcessAccessData.h"

#include <cstring>

namespace orvf {

// These checks tie the separately written offsets together at compile time. Here 69 + 31 * 7 =
// 286, so changing an entry size without moving the slot table stops the build.
static_assert(DeviceComProcessAccessData::kSerialCommandSlotTableOffset ==
                  DeviceComProcessAccessData::kSerialPortEntryTableOffset +
                      DeviceComProcessAccessData::kAddressCount * DeviceComProcessAccessData::kSerialPortEntrySize,
              "serial command slots follow the port entries");
// 286 + 31 * 129 = 4285.
static_assert(DeviceComProcessAccessData::kSerialRequestSize ==
                  DeviceComProcessAccessData::kSerialCommandSlotTableOffset +
                      DeviceComProcessAccessData::kAddressCount * DeviceComProcessAccessData::kCommandSlotSize,
              "a serial request ends with its last command slot");
// 68 + 31 * 29 = 967.
static_assert(DeviceComProcessAccessData::kLanCommandSlotTableOffset ==
                  DeviceComProcessAccessData::kLanEntryTableOffset +
                      DeviceComProcessAccessData::kAddressCount * DeviceComProcessAccessData::kLanEntrySize,
              "LAN command slots follow the LAN entries");
static_assert(DeviceComProcessAccessData::kLanRequestSize ==
                  DeviceComProcessAccessData::kLanCommandSlotTableOffset +
                      DeviceComProcessAccessData::kAddressCount * DeviceComProcessAccessData::kCommandSlotSize,
              "a LAN request ends with its last command slot");
// 68 + 31 * 441 = 13739.
static_assert(DeviceComProcessAccessData::kResponseSize ==
                  DeviceComProcessAccessData::kResultSlotTableOffset +
                      DeviceComProcessAccessData::kAddressCount * DeviceComProcessAccessData::kResultSlotSize,
              "a response ends with its last result slot");
static_assert(DeviceComProcessAccessData::kResultSlotSize ==
                  DeviceComProcessAccessData::kResultDataOffset + DeviceComProcessAccessData::kResultDataSize,
              "a result slot ends with its received bytes");
// The 128 command bytes include the two-byte length field, so a frame has at most 126 bytes.
static_assert(DeviceComProcessAccessData::kCommandSlotSize ==
                  DeviceComProcessAccessData::kCommandOffset + DeviceComProcessAccessData::kCommandMaxSize,
              "a command slot is its address byte and the command");

// The size comes from the parameter, not from channel_type_: buffer_ is declared first and
// therefore initialized before that member has a value.
DeviceComProcessAccessData::DeviceComProcessAccessData(int channel_number, int channel_type)
    : buffer_(RequestSizeOf(channel_type), 0), channel_number_(channel_number), channel_type_(channel_type) {
    if (buffer_.empty()) return;
    WriteInt32(&buffer_[kHeaderTotalSizeOffset], static_cast<std::int32_t>(buffer_.size()));
    WriteInt32(&buffer_[kHeaderChannelNumberOffset], channel_number);
    buffer_[kHeaderChannelTypeOffset] = static_cast<std::uint8_t>(channel_type);
}

DeviceComProcessAccessData::~DeviceComProcessAccessData() = default;

// The constructor gives the copy a buffer of the same size, then the assignment replaces its
// contents, header included. Later changes to either object do not reach the other.
std::shared_ptr<DeviceComProcessAccessData> DeviceComProcessAccessData::Clone() const {
    auto copy = std::make_shared<DeviceComProcessAccessData>(channel_number_, channel_type_);
    copy->buffer_ = buffer_;
    return copy;
}

std::size_t DeviceComProcessAccessData::RequestSizeOf(int channel_type) {
    switch (channel_type) {
        case kChannelTypeSerial:
            return kSerialRequestSize;
        case kChannelTypeLan:
            return kLanRequestSize;
        default:
            return 0;
    }
}

// Zero can stand for "no table" because both real tables lie behind the 64-byte header.
// GetCommandSlot relies on this.
std::size_t DeviceComProcessAccessData::CommandSlotTableOffsetOf(int channel_type) {
    switch (channel_type) {
        case kChannelTypeSerial:
            return kSerialCommandSlotTableOffset;
        case kChannelTypeLan:
            return kLanCommandSlotTableOffset;
        default:
            return 0;
    }
}

// Any type that is not serial is treated as LAN here and in EntrySize, so a caller must first rule
// out an empty buffer, as SetCommand does.
std::size_t DeviceComProcessAccessData::EntryTableOffset() const {
    return channel_type_ == kChannelTypeSerial ? kSerialPortEntryTableOffset : kLanEntryTableOffset;
}

std::size_t DeviceComProcessAccessData::EntrySize() const {
    return channel_type_ == kChannelTypeSerial ? kSerialPortEntrySize : kLanEntrySize;
}

// Finds the entry by its stored address byte, not by its position. For address 5 in a serial
// buffer, the usual match is i = 4, with the entry at 69 + 7 * 4 = 97 and the slot at 286 + 129 *
// 4 = 802. The clearing is permanent: a later call for another address finds no entry, so work on
// a Clone if the full set of devices is needed again.
bool DeviceComProcessAccessData::SetCommand(int address, const std::uint8_t* bytes, int length) {
    if (buffer_.empty()) return false;
    // A longer command would run into the next slot; a missing one has
    // nothing to copy.
    if (length < 0 || static_cast<std::size_t>(length) > kCommandMaxSize) return false;
    // Length 0 is accepted even with a null pointer; the slot then carries the address and a
    // zeroed command.
    if (length > 0 && bytes == nullptr) return false;
    const std::size_t entries = EntryTableOffset();
    const std::size_t slots = CommandSlotTableOffsetOf(channel_type_);
    // Address 0 marks an unused entry: it must not match every free one.
    const bool valid = IsValidAddress(address);
    bool matched = false;
    for (int i = 0; i < kAddressCount; ++i) {
        std::uint8_t* entry = &buffer_[entries + EntrySize() * i];
        std::uint8_t* slot = &buffer_[slots + kCommandSlotSize * i];
        if (valid && entry[0] == address) {
            slot[kCommandSlotAddressOffset] = static_cast<std::uint8_t>(address);
            // The rest of the slot is cleared so that no byte of an earlier
            // query travels behind this one.
            std::memset(slot + kCommandOffset, 0, kCommandMaxSize);
            if (length > 0) std::memcpy(slot + kCommandOffset, bytes, static_cast<std::size_t>(length));
            matched = true;
        } else {
            // Only the address bytes are zeroed. The other settings and the old command bytes stay
            // in place behind an unused mark.
            entry[0] = 0;
            slot[kCommandSlotAddressOffset] = 0;
        }
    }
    return matched;
}

// Goes by position alone and does not look at the stored address byte, so it also returns an
// unused entry, ready to be filled.
std::uint8_t* DeviceComProcessAccessData::GetPortEntry(int address) {
    if (channel_type_ != kChannelTypeSerial || !IsValidAddress(address)) return nullptr;
    return &buffer_[kSerialPortEntryTableOffset + kSerialPortEntrySize * (address - 1)];
}

std::uint8_t* DeviceComProcessAccessData::GetLanEntry(int address) {
    if (channel_type_ != kChannelTypeLan || !IsValidAddress(address)) return nullptr;
    return &buffer_[kLanEntryTableOffset + kLanEntrySize * (address - 1)];
}

std::uint8_t* DeviceComProcessAccessData::GetCommandSlot(int address) {
    const std::size_t table = CommandSlotTableOffsetOf(channel_type_);
    if (table == 0 || !IsValidAddress(address)) return nullptr;
    return &buffer_[table + kCommandSlotSize * (address - 1)];
}

// Casting const away is harmless because the other overload only computes an address and writes
// nothing.
const std::uint8_t* DeviceComProcessAccessData::GetCommandSlot(int address) const {
    return const_cast<DeviceComProcessAccessData*>(this)->GetCommandSlot(address);
}

// The length of the response is not checked; it must hold kResponseSize bytes. The slot of address
// 31 starts at 68 + 441 * 30 = 13298 and ends exactly at 13739.
const std::uint8_t* DeviceComProcessAccessData::GetResultSlot(const std::uint8_t* response, int address) {
    if (response == nullptr || !IsValidAddress(address)) return nullptr;
    return response + kResultSlotTableOffset + kResultSlotSize * (address - 1);
}

// Copied bytewise because fields lie at odd offsets, such as the LAN port at 19 within its entry;
// reading through a cast pointer would be misaligned.
std::int32_t DeviceComProcessAccessData::ReadInt32(const std::uint8_t* at) {
    std::int32_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

void DeviceComProcessAccessData::WriteInt32(std::uint8_t* at, std::int32_t value) {
    std::memcpy(at, &value, sizeof(value));
}

std::int16_t DeviceComProcessAccessData::ReadInt16(const std::uint8_t* at) {
    std::int16_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

void DeviceComProcessAccessData::WriteInt16(std::uint8_t* at, std::int16_t value) {
    std::memcpy(at, &value, sizeof(value));
}

}  // namespace orvf
