/*
 * Lets a test play an ECHONET Lite exchange in memory. While the guard lives, the host layer's
 * factory builds transports that share one network object. Each send is recorded there and passed
 * to the responder, whose datagrams wait in that transport's own queue until it receives them. The
 * mutex covers the shared record, the responder and the open counts; the queue has no lock.
 * Scripted nodes work out replies from property tables, and a helper turns a list of them into a
 * responder, which has to be set before the host sends, or the request meets silence.
 */
#pragma once
// A scripted network for the host layer: every request sent is recorded and
// handed to a responder, whose datagrams (with their senders and delays)
// the following receives deliver. Silence costs no time unless a delay asks
// for it, so the tests need neither root nor sockets.

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "echonet/ElHost.h"
#include "echonet/EchonetTransport.h"

namespace orvf::test {

struct ScriptedDatagram {
    std::vector<std::uint8_t> data;
    // Handed to the receiver as the sender, so a test can answer from an address other than the
    // one asked.
    std::string from;
    int delay_ms = 0;  // after the previous datagram (or the send)
};

struct SentRequest {
    std::vector<std::uint8_t> data;
    std::string to;
};

class ScriptedNetwork {
public:
    using Responder = std::function<std::vector<ScriptedDatagram>(const SentRequest&)>;

    // Can be swapped between requests: a send copies the responder under the same lock, so one
    // already under way finishes with the old script.
    void SetResponder(Responder responder) {
        std::lock_guard<std::mutex> lock(mutex_);
        responder_ = std::move(responder);
    }
    std::vector<SentRequest> Sent() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }
    // A high-water mark that closing does not lower, so a test can tell afterwards whether
    // sessions overlapped.
    int MostOpenAtOnce() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return most_open_;
    }
    int OpenNow() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return open_;
    }

    class Transport : public EchonetTransport {
    public:
        explicit Transport(std::shared_ptr<ScriptedNetwork> network) : network_(std::move(network)) {}
        bool Open() override {
            std::lock_guard<std::mutex> lock(network_->mutex_);
            // The count is raised inside the comparison, so this opening is included: with one
            // open and a mark of 1, both become 2.
            network_->most_open_ = std::max(network_->most_open_, ++network_->open_);
            return true;
        }
        bool Close() override {
            std::lock_guard<std::mutex> lock(network_->mutex_);
            // The count is only true while every Close pairs with one Open.
            --network_->open_;
            return true;
        }
        int Send(const std::uint8_t* data, std::size_t length, const std::string& address,
                 std::uint16_t) override {
            SentRequest request{std::vector<std::uint8_t>(data, data + length), address};
            // The responder is copied under the lock but called outside it. The mutex is not
            // recursive, so a responder that reads Sent() or sets a new responder would otherwise
            // deadlock.
            Responder responder;
            {
                std::lock_guard<std::mutex> lock(network_->mutex_);
                // Recorded before the responder runs, so a script that counts the requests in
                // Sent() finds the current one included.
                network_->sent_.push_back(request);
                responder = network_->responder_;
            }
            if (responder) {
                // Appended behind whatever earlier sends left unread, so a late answer to one
                // request can turn up while the host waits for the next.
                for (auto& datagram : responder(request)) pending_.push_back(std::move(datagram));
            }
            return static_cast<int>(length);
        }
        int Receive(std::uint8_t* buffer, std::size_t capacity, Clock::time_point deadline,
                    std::string* from) override {
            // An empty queue reports -2 at once instead of waiting for the deadline; a datagram
            // that comes too late gives the same value.
            if (pending_.empty()) return -2;
            ScriptedDatagram datagram = std::move(pending_.front());
            pending_.pop_front();
            // The delay counts from this call, which equals the time since the previous datagram
            // only if the caller receives again without a pause.
            const auto due = Clock::now() + std::chrono::milliseconds(datagram.delay_ms);
            // With delays of 50 and 100 ms and a deadline at 120 ms, the first datagram arrives at
            // 50 and the second would be due at 150. The call then sleeps until 120 and drops the
            // whole queue, since whatever is behind the late datagram would be later still.
            if (due > deadline) {
                std::this_thread::sleep_until(deadline);
                pending_.clear();
                return -2;
            }
            if (datagram.delay_ms > 0) std::this_thread::sleep_until(due);
            // The datagram has already left the queue, so one too large for the buffer is lost and
            // the next call goes on with the one behind it.
            if (datagram.data.size() > capacity) return -1;
            std::copy(datagram.data.begin(), datagram.data.end(), buffer);
            *from = datagram.from;
            return static_cast<int>(datagram.data.size());
        }

    private:
        std::shared_ptr<ScriptedNetwork> network_;
        std::deque<ScriptedDatagram> pending_;
    };

    // Puts the network under the host layer for the life of the guard.
    class Installed {
    public:
        explicit Installed(const std::shared_ptr<ScriptedNetwork>& network) {
            // The lambda holds its own shared pointer and passes it to each transport, so the
            // network outlives the test's variable if a transport is still in use.
            ElHost::SetTransportFactory([network] { return std::make_unique<Transport>(network); });
        }
        // A factory set earlier is not remembered, so guards must not be nested.
        ~Installed() { ElHost::SetTransportFactory(nullptr); }
        Installed(const Installed&) = delete;
        Installed& operator=(const Installed&) = delete;
    };

private:
    mutable std::mutex mutex_;
    Responder responder_;
    std::vector<SentRequest> sent_;
    int open_ = 0;
    int most_open_ = 0;
};

// ECHONET Lite nodes answering by the frame rules: Get -> Get_Res (Get_SNA
// with PDC 0 for what the object lacks), SetC -> Set_Res (SetC_SNA echoing
// what it refuses), INF_REQ -> INF; nothing for an object the node lacks.
struct ScriptedNode {
    std::string address;
    // The outer key packs the three object bytes, 01 30 01 becoming 0x013001; the inner key is the
    // property code. Ordered maps keep the generated lists in ascending order.
    std::map<std::uint32_t, std::map<std::uint8_t, std::vector<std::uint8_t>>> objects;
    // Applies to whichever object is addressed, as only the property code is compared.
    std::vector<std::uint8_t> refused_sets;

    // The node-profile's instance list S and get property maps (list form).
    void Finish() {
        std::vector<std::uint8_t> list{0};
        for (auto& [eoj, props] : objects) {
            // Masking off the instance byte turns 0x0EF001 into 0x0EF000, which keeps the node
            // profile out of its own list.
            if ((eoj & 0xFFFF00) == 0x0EF000) continue;
            ++list[0];
            // The count goes on rising, but entries stop at 84, when the list holds 1 + 3 * 84 =
            // 253 bytes.
            if (list.size() < 1 + 3 * 84) {
                list.push_back(eoj >> 16);
                list.push_back(eoj >> 8);
                list.push_back(eoj);
            }
        }
        // Creates the profile object if the test gave none. It must come before the next loop, so
        // that the profile's property map lists 0xD6 too.
        objects[0x0EF001][0xD6] = list;
        for (auto& [eoj, props] : objects) {
            std::vector<std::uint8_t> map{0};
            // The empty entry makes the map list itself; the finished bytes replace it after the
            // loop. Properties 0x80 and 0xB0 give 03 80 9F B0.
            props[0x9F] = {};
            for (auto& [epc, value] : props) {
                ++map[0];
                map.push_back(epc);
            }
            props[0x9F] = map;
        }
    }

    std::vector<std::uint8_t> Answer(const std::vector<std::uint8_t>& request) const {
        // Twelve bytes are the fixed part of a frame up to the property count, so the reads below
        // stay inside the request.
        if (request.size() < 12) return {};
        const std::uint32_t deoj = (request[7] << 16) | (request[8] << 8) | request[9];
        auto object = objects.find(deoj);
        if (object == objects.end()) return {};
        const std::uint8_t esv = request[10];
        // The transaction bytes are echoed and the two objects change places, so the addressed
        // object becomes the sender. The service byte stays 0 until the outcome of all properties
        // is known.
        std::vector<std::uint8_t> out{0x10, 0x81, request[2], request[3], request[7], request[8], request[9],
                                      request[4], request[5], request[6], 0, request[11]};
        bool failed = false;
        std::size_t pos = 12;
        for (unsigned i = 0; i < request[11] && pos + 2 <= request.size(); ++i) {
            const std::uint8_t epc = request[pos];
            const std::uint8_t pdc = request[pos + 1];
            out.push_back(epc);
            // An accepted set is only acknowledged. The method is const and stores nothing, so a
            // later Get still returns the scripted value.
            if (esv == 0x61) {
                const bool refused = std::find(refused_sets.begin(), refused_sets.end(), epc) != refused_sets.end();
                if (refused) {
                    failed = true;
                    out.push_back(pdc);
                    out.insert(out.end(), request.begin() + pos + 2, request.begin() + pos + 2 + pdc);
                } else {
                    out.push_back(0);
                }
            } else {
                auto value = object->second.find(epc);
                if (value == object->second.end()) {
                    failed = true;
                    out.push_back(0);
                } else {
                    out.push_back(static_cast<std::uint8_t>(value->second.size()));
                    out.insert(out.end(), value->second.begin(), value->second.end());
                }
            }
            // Steps over code, size and data: 2 bytes for a Get entry with size 0, 3 for a set of
            // one byte.
            pos += 2 + pdc;
        }
        // One failed property turns the whole reply into the failure service, though the others
        // are still answered in it. A service other than these three gets no reply.
        if (esv == 0x62) out[10] = failed ? 0x52 : 0x72;
        else if (esv == 0x61) out[10] = failed ? 0x51 : 0x71;
        else if (esv == 0x63) out[10] = failed ? 0x53 : 0x73;
        else return {};
        return out;
    }
};

// The responder keeps copies of the nodes, so Finish has to run before this call; later changes to
// the originals have no effect.
inline ScriptedNetwork::Responder Nodes(const std::vector<ScriptedNode>& nodes) {
    return [nodes](const SentRequest& request) {
        std::vector<ScriptedDatagram> out;
        for (const ScriptedNode& node : nodes) {
            // The multicast address reaches every node, and each answers from its own address in
            // list order.
            if (request.to != "224.0.23.0" && request.to != node.address) continue;
            auto answer = node.Answer(request.data);
            if (!answer.empty()) out.push_back({answer, node.address, 0});
        }
        return out;
    };
}

// Makes a fixed-width field: "AB" at width 4 gives 41 42 00 00, while longer text is cut to the
// width.
inline std::vector<std::uint8_t> Text(const std::string& text, std::size_t width) {
    std::vector<std::uint8_t> out(text.begin(), text.end());
    out.resize(width, 0);
    return out;
}

}  // namespace orvf::test
