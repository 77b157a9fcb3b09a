// libFuzzer target: datagrams of any content taken in by the ECHONET Lite
// stack as answers (validation, pairing with a request, the property walk,
// set results) and as requests to the stack's own objects (the serving side).
// The first input byte picks the request an answer is paired with and the
// response buffer's capacity; the rest is the datagram, exactly as received.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "echonet/stack/MidCommon.h"
#include "echonet/stack/MidFrame.h"
#include "echonet/stack/MidLocalObjects.h"

namespace {

void Quiet(const char*) {}

const std::uint8_t kRequests[][16] = {
    {0x10, 0x81, 0x00, 0x01, 0x0E, 0xF0, 0x01, 0x02, 0x7D, 0x01, 0x62, 0x02, 0xE2, 0x00, 0x80, 0x00},
    {0x10, 0x81, 0x00, 0x01, 0x0E, 0xF0, 0x01, 0x02, 0x88, 0x01, 0x61, 0x01, 0xE5, 0x01, 0x01, 0x00},
    {0x10, 0x81, 0x00, 0x01, 0x0E, 0xF0, 0x01, 0x0E, 0xF0, 0x01, 0x63, 0x01, 0xD5, 0x00, 0x00, 0x00},
    {0x10, 0x81, 0x00, 0x01, 0x0E, 0xF0, 0x01, 0x02, 0x79, 0x01, 0x6E, 0x01, 0xE5, 0x01, 0x32, 0x00},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orvf::MidSetPrintHook(&Quiet);
    orvf::MidSetDefNodeProf();
    orvf::MidSetDefDevObj(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t pick = data[0];
    // The datagram in a buffer of its own exact size, so that any read past
    // its end is caught.
    std::vector<std::uint8_t> frame(data + 1, data + size);
    const std::uint8_t* bytes = frame.empty() ? nullptr : frame.data();
    const std::size_t length = frame.size();

    const std::uint8_t* request = kRequests[pick % 4];
    if (orvf::MidRcvDevChk(length, bytes, request) == orvf::MID_OK ||
        orvf::MidValidateFrame(bytes, length) == orvf::MID_OK) {
        for (unsigned epc = 0x80; epc <= 0xFF; epc += (pick & 0x0F) + 1) {
            std::uint8_t type = 0, value_size = 0, value[255];
            // Every occurrence of the EPC, as a caller steps through them; a
            // frame holds fewer properties than it has bytes.
            std::uint16_t position = 0;
            std::size_t steps = 0;
            while (orvf::MidRecvDevicePropGet(bytes, length, static_cast<std::uint8_t>(epc), &type, &value_size,
                                              value, sizeof value, &position) == orvf::MID_OK) {
                if (++steps > length) __builtin_trap();
            }
            orvf::MidChkSetResult(bytes, length, static_cast<std::uint8_t>(epc));
        }
    }
    orvf::MidChkSetResult(bytes, length, pick);
    orvf::MidGetEsvKind(bytes, length);
    orvf::MidGetSeoj(bytes, length);

    if (length > 0) {
        std::vector<std::uint8_t> response(static_cast<std::size_t>(pick) * 4 + 8);
        std::size_t response_length = response.size();
        orvf::MidRecvProcessVer(bytes, length, response.data(), &response_length, pick & 0x07, 0);
        if (response_length > response.size()) __builtin_trap();
    }
    return 0;
}
