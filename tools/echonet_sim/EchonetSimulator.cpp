/*
 * Plays the node side of ECHONET Lite in memory. LoadText fills the stored objects; Answer parses
 * one request, builds the current view of the node with Objects, and turns each addressed object
 * into frames through Frame. The faults act in two places: added instances enter in Objects, while
 * wrong identifiers, sizes, senders and delays are put on as Answer builds its datagrams. One
 * non-recursive mutex guards objects, faults and the chatter counter, so Faults and Objects have
 * to be called without holding it.
 */
#include "EchonetSimulator.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace orvf::sim {

namespace {

constexpr std::uint32_t kProfile = 0x0EF001;
// 84 objects of 3 bytes plus the count byte make 253 bytes, which fits the one-byte length of a
// property; 85 would need 256.
constexpr std::size_t kListMax = 84;

void PutEoj(std::vector<std::uint8_t>* out, std::uint32_t eoj) {
    out->push_back(static_cast<std::uint8_t>(eoj >> 16));
    out->push_back(static_cast<std::uint8_t>(eoj >> 8));
    out->push_back(static_cast<std::uint8_t>(eoj));
}

// A property map: list form below 16 properties, bitmap form from 16 on.
std::vector<std::uint8_t> Map(const std::vector<std::uint8_t>& epcs) {
    // The first byte is the number of properties in both forms, so a reader can tell from it which
    // form follows.
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(epcs.size())};
    if (epcs.size() < 16) {
        out.insert(out.end(), epcs.begin(), epcs.end());
        return out;
    }
    out.resize(17, 0);
    // The low digit of the code picks the byte and the high digit, counted from 8, picks the bit:
    // 0xD5 sets bit 5 of out[6], 0x8A sets bit 0 of out[11]. This holds for codes from 0x80 up.
    for (std::uint8_t epc : epcs) out[1 + (epc & 0x0F)] |= static_cast<std::uint8_t>(1u << ((epc >> 4) - 8));
    return out;
}

std::string OtherAddress(const std::string& address) {
    const auto dot = address.rfind('.');
    if (dot == std::string::npos) return address + "x";
    const int last = std::atoi(address.c_str() + dot + 1);
    return address.substr(0, dot + 1) + std::to_string((last + 1) % 255);
}

}  // namespace

EchonetSimulator::EchonetSimulator(std::string address) : address_(std::move(address)) {}

bool EchonetSimulator::LoadText(const std::string& text, std::string* error) {
    // Lines are collected in a local map and swapped in at the end, so a bad line leaves the
    // objects loaded before untouched.
    std::map<std::uint32_t, Properties> objects;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream fields(line);
        std::string eoj, epc, value;
        // Blank lines and lines holding just a comment have no first field and are skipped, not
        // refused.
        if (!(fields >> eoj)) continue;
        std::string rest;
        // A line needs exactly three fields: six digits, two digits, and an even number of digits
        // for the value. A fourth field is an error. The digit check has to pass before the stoul
        // calls below, which throw on text that is not a number.
        if (!(fields >> epc >> value) || (fields >> rest) || value.size() % 2 || eoj.size() != 6 || epc.size() != 2 ||
            (eoj + epc + value).find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            if (error) *error = line;
            return false;
        }
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < value.size(); i += 2) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(value.substr(i, 2), nullptr, 16)));
        }
        // A property given twice keeps the value of the later line.
        objects[static_cast<std::uint32_t>(std::stoul(eoj, nullptr, 16))]
               [static_cast<std::uint8_t>(std::stoul(epc, nullptr, 16))] = bytes;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    objects_ = std::move(objects);
    return true;
}

bool EchonetSimulator::LoadFile(const std::string& path, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    return LoadText(text.str(), error);
}

void EchonetSimulator::SetFaults(const SimFaults& faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_ = faults;
}

SimFaults EchonetSimulator::Faults() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return faults_;
}

bool EchonetSimulator::Command(const std::string& line) {
    std::istringstream fields(line);
    std::string name;
    long value = 0;
    // The value has to be a number for the switches as well: "wrong_tid 1" turns one on,
    // "wrong_tid 0" turns it off, and "wrong_tid on" is refused.
    if (!(fields >> name >> value)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    SimFaults& f = faults_;
    if (name == "extra_instances") f.extra_instances = static_cast<int>(value);
    else if (name == "wrong_tid") f.wrong_tid = value != 0;
    else if (name == "late_ms") f.late_ms = static_cast<int>(value);
    else if (name == "wrong_seoj") f.wrong_seoj = value != 0;
    else if (name == "wrong_sender") f.wrong_sender = value != 0;
    else if (name == "lying_pdc") f.lying_pdc = value != 0;
    else if (name == "sna_opc0") f.sna_opc0 = value != 0;
    else if (name == "chatter_per_s") f.chatter_per_s = static_cast<int>(value);
    else return false;
    return true;
}

// Builds the node as seen from outside: a copy of the stored objects plus the added instances, the
// instance lists and the property maps. These are worked out anew on each call, so what the file
// or a write put into 0xD5, 0xD6 or 0x9F does not show.
std::map<std::uint32_t, EchonetSimulator::Properties> EchonetSimulator::Objects(const SimFaults& faults) const {
    std::map<std::uint32_t, Properties> objects;
    {
        // The lock covers just the copy; the rest works on local data.
        std::lock_guard<std::mutex> lock(mutex_);
        objects = objects_;
    }
    for (int i = 0; i < faults.extra_instances && i < 253; ++i) {
        // The added instances start at 0x10: the first is 0x027D10 with serial "SIM-1", filled up
        // with zero bytes to 12. An object of the same code from the file is replaced in the copy.
        const std::uint32_t eoj = 0x027D00u | static_cast<std::uint32_t>(0x10 + i);
        const std::string serial = "SIM-" + std::to_string(i + 1);
        std::vector<std::uint8_t> text(serial.begin(), serial.end());
        text.resize(12, 0);
        objects[eoj] = {{0x8A, {0x00, 0x00, 0x06}}, {0x8D, text}, {0xE5, {0x32}}};
    }
    // Creates the profile object if the file has none, so the node can be asked for its instance
    // list in any case.
    Properties& profile = objects[kProfile];
    std::vector<std::uint8_t> all;
    for (const auto& [eoj, props] : objects) {
        // Profile objects are left out of the instance list.
        if ((eoj & 0xFFFF00u) != 0x0EF000u) PutEoj(&all, eoj);
    }
    const std::size_t count = all.size() / 3;
    std::vector<std::uint8_t> list{static_cast<std::uint8_t>(count > 255 ? 255 : count)};
    // The count byte gives the total while the entries stop at 84: with 90 objects the list starts
    // with 90 and carries the first 84.
    list.insert(list.end(), all.begin(), all.begin() + static_cast<long>(3 * std::min(count, kListMax)));
    profile[0xD6] = list;
    profile[0xD5] = list;  // its first page; INF_REQ gets every page
    if (!profile.count(0x8A)) profile[0x8A] = {0x00, 0x00, 0x06};
    if (!profile.count(0x82)) profile[0x82] = {0x01, 0x0D, 0x01, 0x00};
    for (auto& [eoj, props] : objects) {
        std::vector<std::uint8_t> epcs;
        // The map is removed first and its own code added by hand, so that it lists itself exactly
        // once whether or not the file gave one.
        props.erase(0x9F);
        for (const auto& [epc, value] : props) epcs.push_back(epc);
        epcs.push_back(0x9F);
        std::sort(epcs.begin(), epcs.end());
        props[0x9F] = Map(epcs);
    }
    return objects;
}

std::vector<std::uint8_t> EchonetSimulator::Frame(
    std::uint16_t tid, std::uint32_t seoj, std::uint32_t deoj, std::uint8_t esv,
    const std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>>& props) const {
    std::vector<std::uint8_t> out{0x10, 0x81, static_cast<std::uint8_t>(tid >> 8), static_cast<std::uint8_t>(tid)};
    PutEoj(&out, seoj);
    PutEoj(&out, deoj);
    out.push_back(esv);
    out.push_back(static_cast<std::uint8_t>(props.size()));
    for (const auto& [epc, value] : props) {
        out.push_back(epc);
        out.push_back(static_cast<std::uint8_t>(value.size()));
        out.insert(out.end(), value.begin(), value.end());
    }
    return out;
}

std::vector<SimDatagram> EchonetSimulator::Answer(const std::vector<std::uint8_t>& request) const {
    std::vector<SimDatagram> out;
    // Twelve bytes are the fixed part: header 2, TID 2, source and destination object 3 each,
    // service 1, property count 1.
    if (request.size() < 12 || request[0] != 0x10 || request[1] != 0x81) return out;
    const std::uint16_t tid = static_cast<std::uint16_t>((request[2] << 8) | request[3]);
    const std::uint32_t seoj = static_cast<std::uint32_t>((request[4] << 16) | (request[5] << 8) | request[6]);
    const std::uint32_t deoj = static_cast<std::uint32_t>((request[7] << 16) | (request[8] << 8) | request[9]);
    const std::uint8_t esv = request[10];
    std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> asked;
    std::size_t pos = 12;
    for (unsigned i = 0; i < request[11]; ++i) {
        // The first test keeps the length byte itself inside the datagram, the second the data it
        // announces. A request cut short gets no answer, and neither does one with bytes left over
        // after its last property.
        if (pos + 2 > request.size() || pos + 2 + request[pos + 1] > request.size()) return out;
        asked.emplace_back(request[pos], std::vector<std::uint8_t>(request.begin() + static_cast<long>(pos) + 2,
                                                                    request.begin() + static_cast<long>(pos) + 2 +
                                                                        request[pos + 1]));
        pos += 2 + request[pos + 1];
    }
    if (pos != request.size()) return out;
    if (esv != 0x61 && esv != 0x62 && esv != 0x63) return out;
    const SimFaults faults = Faults();
    auto objects = Objects(faults);
    for (auto& [eoj, props] : objects) {
        // Instance 0 addresses all instances of a class: 0x027D00 reaches 0x027D01 and 0x027D10,
        // and each sends its own answer.
        const bool addressed = eoj == deoj || ((deoj & 0xFF) == 0 && (eoj & 0xFFFF00u) == deoj);
        if (!addressed) continue;
        std::vector<std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>>> pages(1);
        bool failed = false;
        for (const auto& [epc, value] : asked) {
            auto found = props.find(epc);
            if (esv == 0x61) {
                // Only values of the size the node keeps are taken.
                if (found == props.end() || found->second.size() != value.size()) {
                    failed = true;
                    // A refused write returns the value sent; an accepted one comes back with
                    // empty data.
                    pages[0].emplace_back(epc, value);
                } else {
                    std::lock_guard<std::mutex> lock(mutex_);
                    auto kept = objects_.find(eoj);
                    // Writes go to the stored objects, not to the local copy, so that later
                    // requests see them. Objects made up by Objects() are not stored: a write to
                    // one is confirmed but not kept.
                    if (kept != objects_.end()) kept->second[epc] = value;
                    pages[0].emplace_back(epc, std::vector<std::uint8_t>{});
                }
            } else if (esv == 0x63 && epc == 0xD5 && eoj == kProfile) {
                // The instance list report in pages of 84 objects.
                pages.clear();
                std::vector<std::uint32_t> all;
                for (const auto& entry : objects) {
                    if ((entry.first & 0xFFFF00u) != 0x0EF000u) all.push_back(entry.first);
                }
                for (std::size_t first = 0; first < all.size() || first == 0; first += kListMax) {
                    // Here the first byte counts the entries of this page alone. 90 objects give
                    // one page of 84 and one of 6; a node without objects still sends one page
                    // with count 0.
                    std::vector<std::uint8_t> page{0};
                    for (std::size_t i = first; i < all.size() && i < first + kListMax; ++i) {
                        PutEoj(&page, all[i]);
                        ++page[0];
                    }
                    pages.push_back({{0xD5, page}});
                    if (all.empty()) break;
                }
            } else if (found == props.end()) {
                failed = true;
                pages[0].emplace_back(epc, std::vector<std::uint8_t>{});
            } else {
                pages[0].emplace_back(epc, found->second);
            }
        }
        std::uint8_t answer_esv = esv == 0x61 ? (failed ? 0x51 : 0x71)
                                 : esv == 0x62 ? (failed ? 0x52 : 0x72)
                                               : (failed ? 0x53 : 0x73);
        if (faults.sna_opc0 && esv == 0x62) {
            // One empty page, not an empty list of pages, so that a frame with property count 0
            // still goes out.
            pages = {{}};
            answer_esv = 0x52;
        }
        for (const auto& page : pages) {
            // The instance byte wraps without touching the class: 0x027D01 answers as 0x027D02,
            // 0x027DFF as 0x027D00.
            const std::uint32_t from_eoj = faults.wrong_seoj ? ((eoj & 0xFFFF00u) | ((eoj + 1) & 0xFF)) : eoj;
            auto frame = Frame(faults.wrong_tid ? static_cast<std::uint16_t>(tid + 1) : tid, from_eoj, seoj,
                               answer_esv, page);
            // Byte 12 is the first property's code and byte 13 its length. A frame without
            // properties ends after 12 bytes and is left as it is.
            if (faults.lying_pdc && frame.size() > 13) frame[13] = static_cast<std::uint8_t>(frame[13] + 5);
            out.push_back({frame, faults.wrong_sender ? OtherAddress(address_) : address_, faults.late_ms});
        }
    }
    return out;
}

std::vector<std::uint8_t> EchonetSimulator::Chatter() const {
    // Objects and Faults each take the mutex, so both have to finish before it is locked here for
    // the counter.
    auto objects = Objects(Faults());
    std::lock_guard<std::mutex> lock(mutex_);
    return Frame(chatter_tid_++, kProfile, kProfile, 0x73, {{0xD5, objects[kProfile][0xD5]}});
}

}  // namespace orvf::sim
