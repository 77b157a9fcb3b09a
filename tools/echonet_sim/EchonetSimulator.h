#pragma once
// A simulated ECHONET Lite node for the tests: objects and properties from a
// small text file, answers by the frame rules, and faults switched at run
// time. Its frame code is its own (it links nothing of the daemon), so that a
// mistake in the daemon's codec cannot be shared by its peer.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace orvf::sim {

struct SimDatagram {
    std::vector<std::uint8_t> data;
    std::string from;
    int delay_ms = 0;
};

struct SimFaults {
    int extra_instances = 0;   // storage batteries added to the node (instance-list paging)
    bool wrong_tid = false;    // answers carry another TID
    int late_ms = 0;           // answers wait this long
    bool wrong_seoj = false;   // answers come from another instance
    bool wrong_sender = false; // answers come from another address
    bool lying_pdc = false;    // the first property's PDC overstates its data
    bool sna_opc0 = false;     // every Get is refused with OPC 0
    int chatter_per_s = 0;     // multicast announcements per second
};

class EchonetSimulator {
public:
    explicit EchonetSimulator(std::string address);

    // Lines "EOJ EPC VALUE", each in hexadecimal ("027D01 E5 32"); '#' starts
    // a comment. false with the line in error for anything else.
    bool LoadText(const std::string& text, std::string* error);
    bool LoadFile(const std::string& path, std::string* error);

    void SetFaults(const SimFaults& faults);
    SimFaults Faults() const;
    // "NAME VALUE" for a fault (extra_instances, wrong_tid, late_ms,
    // wrong_seoj, wrong_sender, lying_pdc, sna_opc0, chatter_per_s).
    bool Command(const std::string& line);

    // The answers to one received datagram; none for what the node does not serve.
    std::vector<SimDatagram> Answer(const std::vector<std::uint8_t>& request) const;
    // One announcement of the node's instance list, as chatter.
    std::vector<std::uint8_t> Chatter() const;
    const std::string& Address() const { return address_; }

private:
    using Properties = std::map<std::uint8_t, std::vector<std::uint8_t>>;
    std::map<std::uint32_t, Properties> Objects(const SimFaults& faults) const;
    std::vector<std::uint8_t> Frame(std::uint16_t tid, std::uint32_t seoj, std::uint32_t deoj, std::uint8_t esv,
                                    const std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>>& props) const;

    std::string address_;
    mutable std::mutex mutex_;
    mutable std::map<std::uint32_t, Properties> objects_;  // writes change them
    SimFaults faults_;
    mutable std::uint16_t chatter_tid_ = 0;
};

}  // namespace orvf::sim
