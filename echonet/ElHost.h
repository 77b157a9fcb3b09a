#pragma once
// The client side of every ECHONET Lite exchange: search for nodes and their
// objects, a read of properties of one object, a write of one property. One
// exchange at a time in the whole process (ElHost::Lock), each on a socket of
// its own that lives only for that exchange.
//
// Results on the ECHONET side, from this layer up to the controllers: an
// operation that succeeds or fails answers true on success; the stack below
// keeps its integer codes (MID_OK, 0, on success), which this layer turns
// into those answers and logs. Counts and values come back as such.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "echonet/EchonetTransport.h"
#include "echonet/stack/MidPropertyTables.h"
#include "foundation/Constants.h"

namespace orvf {

class ElHost {
public:
    // One accepted answer and the address it came from.
    struct Frame {
        std::vector<std::uint8_t> data;
        std::string from;
    };
    using FrameList = std::vector<Frame>;
    using TransportFactory = std::function<std::unique_ptr<EchonetTransport>()>;

    virtual ~ElHost() = default;

    // Every node that answers the node-profile search (one per address), then
    // the answers of each node's objects, each object once. True when at
    // least one node answered.
    bool hostApp_search(const std::shared_ptr<FrameList>& frames);
    // One Get of `epcs` (then 0x8A and 0x8D) from `eoj` at `address` (the
    // group when empty). True when one answer was accepted.
    bool hostApp_read(const std::shared_ptr<FrameList>& frames, std::int32_t eoj, const std::vector<std::uint8_t>& epcs,
                      const std::string& address = std::string());
    // One SetC. True when the device confirmed every property sent; false
    // otherwise, also when there was nothing to send.
    bool hostApp_write(std::uint8_t epc, const std::string& value, std::int32_t eoj, const std::string& device_type,
                       const std::string& manufacturer_code, const std::string& address = std::string());

    // Encodes a value text by the property's analyze row into `edt` (255
    // bytes) with its length; false for a text that does not convert.
    static bool el_host_make_edt(const std::string& text, const AnlzRow& row, std::uint8_t* length, std::uint8_t* edt);

    // Serialises every exchange and every call into the stack's local objects.
    static std::mutex& Lock();
    // The transport of the following exchanges; none: the UDP socket.
    static void SetTransportFactory(TransportFactory factory);
    // The receive wait of the following exchanges: kWaitMs, unless a test on
    // a loaded machine, whose peers answer late, lengthens it; the cap of a
    // receive step is then four waits. Zero puts kWaitMs back.
    static void SetAnswerWaitForTest(std::chrono::milliseconds wait);
    // TID of the next request (for the tests).
    static std::uint16_t NextTid();
    static void SetNextTid(std::uint16_t tid);

    // Receive wait after the send and after every datagram that answers the
    // request, and the cap of one receive step.
    static constexpr int kWaitMs = 500;
    static constexpr int kCapMs = 2000;
    static constexpr std::size_t kMaxNodes = 32;
    static constexpr std::size_t kMaxReadEpcs = 253;
};

}  // namespace orvf
