/*
 * Turns a command text into a frame in steps that the caller puts together: CheckOf picks the
 * check, HexToBytes converts the digits, Build joins length, data and check, and Fits compares the
 * finished frame with the slot size. The methods keep no state between calls. Build does not test
 * the size, so the caller has to stop when HexToBytes or Fits returns false.
 */
#include "command/DeviceCommandFrame.h"

#include <memory>

#include "foundation/ByteDataHolder.h"
#include "foundation/CheckSum.h"
#include "foundation/HexUtil.h"
#include "rs485/DeviceComProcessAccessData.h"

namespace orvf {

const std::size_t DeviceCommandFrame::kMaxSize = DeviceComProcessAccessData::kCommandMaxSize;

DeviceCommandFrame::Check DeviceCommandFrame::CheckOf(const std::string& kind) {
    if (kind == "CRC") return Check::kCrc16Modbus;
    if (kind == "FCC") return Check::kXorBcc;
    if (kind == "FCS") return Check::kCrc16X25;
    return Check::kNone;
}

bool DeviceCommandFrame::HexToBytes(const std::string& text, std::vector<std::uint8_t>& bytes) {
    // An odd last digit would be dropped silently: the frame would not be
    // the one asked for.
    if (text.size() % 2 != 0) return false;
    bytes.assign(static_cast<std::size_t>(HexUtil::GetByteLength(text)), 0);
    // The empty text is valid and gives no bytes. Returning here keeps the data pointer of an
    // empty vector, which may be null, out of the conversion.
    if (bytes.empty()) return true;
    return HexUtil::HexToBytes(text, bytes.data(), static_cast<std::uint32_t>(bytes.size())) == 0;
}

std::vector<std::uint8_t> DeviceCommandFrame::Build(const std::vector<std::uint8_t>& data, Check check) {
    const auto length = static_cast<std::uint32_t>(data.size());
    std::vector<std::uint8_t> check_bytes;
    switch (check) {
        case Check::kCrc16Modbus:
        case Check::kCrc16X25: {
            const std::shared_ptr<ByteDataHolder> crc = check == Check::kCrc16Modbus
                                                            ? CheckSum::Crc16Modbus(data.data(), length)
                                                            : CheckSum::Crc16X25(data.data(), length);
            if (crc && crc->data != nullptr) check_bytes.assign(crc->data, crc->data + crc->length);
            break;
        }
        case Check::kXorBcc:
            check_bytes.push_back(CheckSum::XorBcc(data.data(), length));
            break;
        case Check::kNone:
            break;
    }
    // The length counts data and check but not its own two bytes: 6 data bytes with a 2-byte CRC
    // give 8, in a frame of 10 bytes.
    const std::size_t body = data.size() + check_bytes.size();
    std::vector<std::uint8_t> frame;
    frame.reserve(body + 2);
    // Low byte first: a body of 300 bytes, 0x012C, is stored as 2C 01.
    frame.push_back(static_cast<std::uint8_t>(body & 0xFF));
    frame.push_back(static_cast<std::uint8_t>((body >> 8) & 0xFF));
    frame.insert(frame.end(), data.begin(), data.end());
    frame.insert(frame.end(), check_bytes.begin(), check_bytes.end());
    return frame;
}

bool DeviceCommandFrame::Fits(const std::vector<std::uint8_t>& frame) { return frame.size() <= kMaxSize; }

}  // namespace orvf
