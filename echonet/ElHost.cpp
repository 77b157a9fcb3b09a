/*
 * Runs ECHONET Lite exchanges from the host side: it searches the network, reads properties and
 * writes one. The entry operations take one lock, prepare the stack's local objects, fill an
 * Exchange and hand it to RunExchange, which sends a single frame and filters the datagrams that
 * come back. A search chains many exchanges, from node profiles to the property map and values of
 * their objects. A write first turns its text into bytes as the property's table row prescribes.
 * The helpers use the transaction id and the transport factory without locking, so their caller
 * must already hold the lock.
 */
#include "echonet/ElHost.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "echonet/UdpEchonetTransport.h"
#include "echonet/stack/MidFrame.h"
#include "echonet/stack/MidLocalObjects.h"
#include "foundation/Constants.h"
#include "foundation/LoggerLog.h"

namespace orvf {

namespace {

const char* const kTag = "ElHost";
constexpr std::size_t kFrameSize = 2048;
// One count byte and 84 codes of 3 bytes make 253 bytes; an 85th code would need 256, more than a
// one-byte PDC can state.
constexpr std::size_t kMaxInstancesInSlot = 84;
constexpr std::size_t kMaxInstances = 254;

// Held for a whole operation, not just one exchange. It is not recursive, so nothing called below
// an entry operation may take it again.
std::mutex g_lock;
// The id the next request will carry. It wraps from 65535 to 0.
std::uint16_t g_tid = 0;
// Atomic because SetAnswerWaitForTest changes it without taking g_lock.
std::atomic<int> g_wait_ms{ElHost::kWaitMs};
ElHost::TransportFactory g_factory;

std::string Dec(long value) { return std::to_string(value); }

std::string Hex2(unsigned value) {
    // The mask lets callers pass a shifted object code without cutting it down first, and keeps
    // the text at two digits.
    char text[8];
    std::snprintf(text, sizeof text, "%02x", value & 0xFFu);
    return text;
}

// Object code as its 3 bytes, least significant first, for the messages of
// the write evaluation.
std::string EojBytesLow(std::uint32_t eoj) {
    // 0x0EF001 becomes "01f00e".
    return Hex2(eoj & 0xFF) + Hex2((eoj >> 8) & 0xFF) + Hex2((eoj >> 16) & 0xFF);
}

std::unique_ptr<EchonetTransport> MakeTransport() {
    if (g_factory) return g_factory();
    return std::make_unique<UdpEchonetTransport>();
}

// One request and how its answers are taken.
struct Exchange {
    std::string address;  // empty: the multicast group
    std::uint32_t deoj = 0;
    std::uint8_t esv = ESV_GET;
    std::vector<std::uint8_t> get_epcs;
    std::vector<std::uint8_t> set_epcs;
    // Runs parallel to set_epcs: entry i has its length here and its bytes from i * kMaxEdt on in
    // set_edts.
    std::vector<std::uint8_t> set_pdcs;
    std::vector<std::uint8_t> set_edts;  // 255 bytes per set entry
    // Keep taking answers until silence (up to max_answers), one per sender.
    bool collect = false;
    // Counts only while collecting; without `collect` the first accepted answer ends the exchange.
    std::size_t max_answers = 1;
    // Only the object asked answers; instance 0 asks every instance of the class.
    bool class_only = false;
    // Runs after all the other tests, so it may also gather data from the frame, as the search and
    // GetEojList do.
    std::function<bool(const ElHost::Frame&)> accept;  // further test; false drops the answer
};

// The properties of an accepted frame: (EPC, PDC, offset of the EDT).
struct Property {
    std::uint8_t epc;
    std::uint8_t pdc;
    // An index rather than a pointer, so it stays valid when the frame's vector is moved or
    // copied.
    std::size_t edt;
};

std::vector<Property> Properties(const std::vector<std::uint8_t>& frame) {
    std::vector<Property> out;
    if (frame.size() < kFrameHeaderSize) return out;
    std::size_t pos = kFrameHeaderSize;
    // frame[11] is the property count the sender claims, so the walk also checks each step against
    // the real size.
    for (unsigned i = 0; i < frame[11]; ++i) {
        // The first test must come first, since the second reads the PDC at pos + 1. A property
        // that overruns the frame ends the walk, and those before it are kept. An EDT of length 0
        // may start right at the frame's end, so look at pdc before reading there.
        if (pos + 2 > frame.size() || pos + 2 + frame[pos + 1] > frame.size()) break;
        out.push_back({frame[pos], frame[pos + 1], pos + 2});
        pos += 2 + frame[pos + 1];
    }
    return out;
}

int WriteResult(const std::uint8_t* frame, std::size_t length, const std::vector<std::uint8_t>& set_epcs) {
    // An INFC_Res is addressed to the object that announced, so there the written object is the
    // destination; in the other answers it is the source.
    const std::uint32_t object = static_cast<std::uint32_t>(frame[10] == ESV_INFC_RES ? MidGetDeoj(frame, length)
                                                                                     : MidGetSeoj(frame, length));
    const AnlzRow* table = nullptr;
    const int found = MidGetAnlzTbl(object, &table);
    if (found != MID_OK) {
        LoggerLog::Debug(kTag, "<el_host_write_result>:invalid rcv SEOJ code [" + EojBytesLow(object) + "]");
        return found;
    }
    const NameTableRow* names = nullptr;
    if (MidFindNameTbl(object, &names) != MID_OK) {
        LoggerLog::Debug(kTag, "<el_host_write_result>:find name tbl err  eoj[" + EojBytesLow(object) + "]");
        // Names serve the log lines only, so an object without a name table is still evaluated.
        names = nullptr;
    }
    for (std::uint8_t epc : set_epcs) {
        const AnlzRow* row = nullptr;
        if (MidChkAnlzTblNoEoj(epc, 0, table, &row) != MID_OK) continue;
        const NameTableRow* name = nullptr;
        if (names && MidFindNameRow(epc, names, &name) != MID_OK) continue;
        // The first property that was not confirmed settles the result; the ones after it are not
        // looked at.
        const int result = MidChkSetResult(frame, length, epc);
        const std::string head = name ? std::string(name->name) + " : EPC[" : std::string("EPC[");
        if (result == 0) {
            LoggerLog::Debug(kTag, head + Hex2(epc) + "] Res OK! ret[0]");
        } else {
            LoggerLog::Debug(kTag, head + Hex2(epc) + "] Res Err! ret[-1]");
            return -1;
        }
    }
    return 0;
}

// Whether an answer is taken: answers to a write only when every property
// written was confirmed (MID_OK), else the evaluation's code.
int EvaluateAnswer(const std::uint8_t* frame, std::size_t length, const std::vector<std::uint8_t>& set_epcs) {
    const std::uint8_t esv = frame[10];
    // Any other service code passes with 0, so answers to reads are not judged here.
    if (esv != ESV_SETI_SNA && esv != ESV_SETC_SNA && esv != ESV_SET_RES && esv != ESV_INFC_RES) return 0;
    const int result = WriteResult(frame, length, set_epcs);
    if (result != 0) {
        LoggerLog::Debug(kTag, "<el_host_responce>: hostAppWriteResult() Err [ret=" + Dec(result) + "]\n");
    }
    return result;
}

// How one exchange ended.
enum class Reception {
    kAnswered,  // at least one answer was accepted
    kSilent,    // none came
    kFailed,    // the socket, the frame or the send failed
};

// Sends one request and takes its answers. The receive waits 500 ms from
// the send, again from every datagram that answers this request, and never
// longer than the cap, so that traffic of others cannot hold the lock.
Reception RunExchange(const Exchange& exchange, ElHost::FrameList* answers) {
    // Each exchange gets its own transport. A failed Open returns at once, because Close is due
    // only after a successful one; the paths after this point all reach the Close at the end.
    auto transport = MakeTransport();
    if (!transport->Open()) {
        LoggerLog::Verbose(kTag, "<hostApp_run>ether_open() err.");
        return Reception::kFailed;
    }
    // Also serves as the go-ahead: the receive loop runs only if neither the build nor the send
    // has changed it.
    Reception result = Reception::kSilent;
    std::uint8_t request[kFrameSize] = {};
    std::int16_t length = 0;
    const int built = MidCreateRequest(g_tid, kNodeProfileEoj, exchange.deoj, exchange.esv, exchange.get_epcs.size(),
                                       exchange.get_epcs.data(), exchange.set_epcs.size(), exchange.set_epcs.data(),
                                       exchange.set_pdcs.data(), exchange.set_edts.data(), request, sizeof request,
                                       &length);
    if (built != 0) {
        LoggerLog::Debug(kTag, "<el_host_send>:MidCreateRq Err. [ret=" + Dec(built) + "]");
        result = Reception::kFailed;
    } else {
        // Advanced once a frame has been built, even if the send then fails, so the id is not used
        // again for the next request. Answers are compared with the request buffer, not with this
        // counter.
        ++g_tid;
        const std::string to = exchange.address.empty() ? std::string(kEchonetGroup) : exchange.address;
        const int sent = transport->Send(request, static_cast<std::size_t>(length), to, kEchonetPort);
        if (sent < 0) {
            LoggerLog::Debug(kTag, "<el_host_send>:ether_snd. Err [ret=" + Dec(sent) + "]");
            result = Reception::kFailed;
        }
    }
    if (result == Reception::kSilent) {
        const auto start = EchonetTransport::Clock::now();
        const std::chrono::milliseconds wait(g_wait_ms.load());
        // Scales with the wait: at 500 ms the second term is 2000 ms, and the larger of it and
        // kCapMs applies. Unlike wait_end, the cap never moves once set.
        const auto cap = start + std::max(std::chrono::milliseconds(ElHost::kCapMs), 4 * wait);
        auto wait_end = start + wait;
        std::size_t taken = 0;
        std::vector<std::uint8_t> buffer(kFrameSize);
        for (;;) {
            std::string from;
            // A short datagram would otherwise be followed by the remains of a longer one received
            // before it.
            std::fill(buffer.begin(), buffer.end(), 0);
            const int got = transport->Receive(buffer.data(), buffer.size(), std::min(wait_end, cap), &from);
            // Running into the deadline is the normal end, so the result stays as it was: silent,
            // or answered if something was taken.
            if (got == -2) break;
            if (got < 0) {
                LoggerLog::Debug(kTag, "el_host_rcv: ether_rcv() err.(" + Dec(errno) + ")");
                // Replaces kAnswered too; frames taken before the failure stay in the list.
                result = Reception::kFailed;
                break;
            }
            const std::size_t size = static_cast<std::size_t>(got);
            // Datagrams that do not belong to this request are skipped without moving wait_end.
            const int check = MidRcvDevChk(size, buffer.data(), request);
            if (check != 0) {
                // The own multicast request comes back through the group membership.
                const bool own = size >= 7 && MidGetEoj(buffer.data() + 4) == kNodeProfileEoj;
                if (!own) LoggerLog::Debug(kTag, "el_host_rcv: MidRcvDevChk err.(" + Dec(check) + ")");
                continue;
            }
            // Moved before the tests below, so an answer that they drop still extends the wait, up
            // to the cap.
            wait_end = EchonetTransport::Clock::now() + wait;
            const std::uint32_t seoj = MidGetEoj(buffer.data() + 4);
            if (!exchange.address.empty() && from != exchange.address) {
                LoggerLog::Debug(kTag, "el_host_rcv: answer from [" + from + "] not asked, dropped.");
                continue;
            }
            // A request to 0x013000 takes an answer from 0x013002, while one to 0x013001 takes
            // only 0x013001.
            const bool any_instance = exchange.class_only || (exchange.deoj & 0xFF) == 0;
            if (any_instance ? MidEojClass(seoj) != MidEojClass(exchange.deoj) : seoj != exchange.deoj) {
                LoggerLog::Debug(kTag, "el_host_rcv: answer of other object [" + Hex2(seoj >> 16) +
                                           Hex2(seoj >> 8) + Hex2(seoj) + "] dropped.");
                continue;
            }
            // A refused write is dropped like a stray datagram, so it normally ends as silence
            // rather than as a failure.
            if (EvaluateAnswer(buffer.data(), size, exchange.set_epcs) != MID_OK) {
                LoggerLog::Debug(kTag, "Rcv Srch Dat Err! Timeout");
                continue;
            }
            ElHost::Frame frame{std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + got), from};
            if (exchange.collect && answers) {
                bool seen = false;
                // Looks only at the frames of this exchange, the last `taken` in the list: with 5
                // frames and 2 taken it starts at index 3. Frames the caller already had there do
                // not count as seen.
                for (std::size_t i = answers->size() - taken; i < answers->size(); ++i) {
                    if ((*answers)[i].from == from) seen = true;
                }
                if (seen) continue;
            }
            // Stands after the duplicate test and before the push. A frame refused here leaves no
            // trace in the list, so the same sender can be heard again, which GetEojList needs for
            // its pages.
            if (exchange.accept && !exchange.accept(frame)) continue;
            if (answers) answers->push_back(std::move(frame));
            ++taken;
            result = Reception::kAnswered;
            if (!exchange.collect || taken >= exchange.max_answers) break;
        }
    }
    // A failed close is logged but does not change the outcome, since the answers are already in
    // hand.
    if (!transport->Close()) LoggerLog::Debug(kTag, "<hostApp>:ether_close() err.");
    return result;
}

// The entry operations' account of their one exchange: whether it was
// answered.
bool Answered(Reception reception) {
    // Silence and failure both come out as false; just the log line tells them apart.
    if (reception == Reception::kSilent) LoggerLog::Verbose(kTag, "<hostApp_run>:el_host_rcv() err Timeout.");
    if (reception == Reception::kFailed) LoggerLog::Verbose(kTag, "<hostApp_run>:el_host_rcv() err err.");
    return reception == Reception::kAnswered;
}

// Must run with the lock held and before the first exchange of an operation. If either step fails,
// the operation ends with nothing sent.
bool PrepareStack() {
    if (MidSetDefNodeProf() != MID_OK) {
        LoggerLog::Debug(kTag, "MidSetDefNodeProf call Err!");
        return false;
    }
    if (MidSetDefDevObj(0) != MID_OK) {
        LoggerLog::Debug(kTag, "MidSetDefDevObj call Err!");
        return false;
    }
    return true;
}

// An object listed twice (a page repeated, an announcement of the same list
// arriving during the search) is asked and reported once.
void AddOnce(std::vector<std::uint32_t>* objects, std::uint32_t eoj, std::size_t limit) {
    // A full list drops further codes quietly.
    if (objects->size() >= limit) return;
    if (std::find(objects->begin(), objects->end(), eoj) == objects->end()) objects->push_back(eoj);
}

// The objects of one node that answered the search.
struct RemoteObject {
    std::string addr;
    std::uint32_t eoj = 0;
    // The count the node states, which can exceed the number of entries in `instances`.
    // AllSearchRun compares it with 84 to decide whether the list is complete.
    std::size_t instance_count = 0;
    std::vector<std::uint32_t> instances;  // from the self-node instance list S (at most 84)
};

bool SetRemoteObject(const ElHost::Frame& frame, RemoteObject* row) {
    // The sender's object code starts at byte 4 of the frame. An object unknown to the analysis
    // table is refused, which makes the search drop the whole answer.
    const std::uint32_t seoj = MidGetEoj(frame.data.data() + 4);
    const AnlzRow* table = nullptr;
    const int found = MidGetAnlzTbl(seoj, &table);
    if (found != MID_OK) {
        LoggerLog::Debug(kTag, "<el_host_set_remote_obj>: invalid rcv SEOJ cd [" + EojBytesLow(seoj) + "]");
        return false;
    }
    row->eoj = seoj;
    row->addr = frame.from;
    for (const Property& p : Properties(frame.data)) {
        if (p.epc != 0xD6 || p.pdc < 1) continue;
        row->instance_count = frame.data[p.edt];
        // Bounded by the PDC as well as by the stated count. With a PDC of 7 the codes at i = 0
        // and 1 fit (4 and 7 bytes) and i = 2 would need 10, so a stated count of 5 still reads
        // two.
        for (std::size_t i = 0; i < row->instance_count && i < kMaxInstancesInSlot && 1 + 3 * i + 3 <= p.pdc; ++i) {
            AddOnce(&row->instances, MidGetEoj(&frame.data[p.edt + 1 + 3 * i]), kMaxInstancesInSlot);
        }
    }
    return true;
}

// The node's whole instance list, for a node with more objects than the
// self-node instance list holds; false when none came.
bool GetEojList(const RemoteObject& row, std::vector<std::uint32_t>* list) {
    Exchange exchange;
    exchange.address = row.addr;
    exchange.deoj = kNodeProfileEoj;
    exchange.esv = ESV_INF_REQ;
    exchange.get_epcs = {0xD5};
    exchange.collect = true;
    exchange.max_answers = 16;
    exchange.class_only = true;
    ElHost::FrameList answers;
    // The pages of one node come from one address: take them all.
    exchange.accept = [&](const ElHost::Frame& frame) {
        for (const Property& p : Properties(frame.data)) {
            if (p.epc != 0xD5 || p.pdc < 1) continue;
            const std::size_t count = frame.data[p.edt];
            for (std::size_t i = 0; i < count && 1 + 3 * i + 3 <= p.pdc; ++i) {
                AddOnce(list, MidGetEoj(&frame.data[p.edt + 1 + 3 * i]), kMaxInstances);
            }
        }
        // Refusing each frame after reading it keeps `taken` at 0, so the one-per-sender rule
        // never blocks a second page. The exchange then runs until silence or the cap.
        return false;
    };
    // Since no frame is accepted, kSilent is the normal result here even when pages arrived.
    // Whether the list has entries tells success from silence.
    if (RunExchange(exchange, &answers) == Reception::kFailed) {
        LoggerLog::Debug(kTag, "<get_eoj_list>:snd err!");
        return false;
    }
    return !list->empty();
}

// The object's get property map; false when the object did not answer.
bool GetVer(const RemoteObject& row, std::uint32_t eoj, std::vector<std::uint8_t>* map) {
    Exchange exchange;
    exchange.address = row.addr;
    exchange.deoj = eoj;
    exchange.get_epcs = {0x82, 0x9F};
    ElHost::FrameList answers;
    // kAnswered guarantees at least one frame in the list, so front() below is valid.
    if (RunExchange(exchange, &answers) != Reception::kAnswered) return false;
    for (const Property& p : Properties(answers.front().data)) {
        if (p.epc != 0x9F) continue;
        // Property codes run from 0x80 to 0xFF, which is 128 values, so a full map fits.
        std::uint8_t epcs[128] = {};
        std::size_t count = 0;
        if (MidParsePropertyMap(&answers.front().data[p.edt], p.pdc, epcs, &count) == MID_OK) {
            map->assign(epcs, epcs + count);
        }
    }
    // True means just that the object answered; the map stays empty if 0x9F is absent or cannot be
    // parsed.
    return true;
}

void AllSearchRun(const RemoteObject& row, ElHost::FrameList* frames) {
    std::vector<std::uint32_t> objects = row.instances;
    // The short list is thrown away and the whole one fetched. If that fails, the node contributes
    // no object frames.
    if (row.instance_count > kMaxInstancesInSlot) {
        objects.clear();
        if (!GetEojList(row, &objects)) return;
    }
    for (std::size_t i = 0; i < objects.size(); ++i) {
        std::vector<std::uint8_t> map;
        if (!GetVer(row, objects[i], &map)) {
            LoggerLog::Debug(kTag, "<hostApp_allsearch_run>:get_ver err!");
            continue;
        }
        Exchange exchange;
        exchange.address = row.addr;
        exchange.deoj = objects[i];
        exchange.get_epcs = map;
        // Appends straight to the caller's list, so the values of earlier objects survive when a
        // later one fails.
        const Reception result = RunExchange(exchange, frames);
        if (result == Reception::kFailed) {
            LoggerLog::Debug(kTag, "<hostApp_allsearch_run>:snd err! [ix=" + Dec(static_cast<long>(i)) + "]");
            continue;
        }
        if (result == Reception::kSilent) {
            LoggerLog::Debug(kTag, "<hostApp_allsearch_run>:el_host_rcv() err Timeout.");
            // Silence at this point gives up the node's remaining objects. A failed send moves on
            // to the next object, as does an unanswered map request above.
            break;
        }
    }
}

bool ParseNumber(const std::string& token, std::size_t width, std::uint64_t* out) {
    std::size_t begin = token.find_first_not_of(" \t");
    std::size_t end = token.find_last_not_of(" \t\r\n");
    if (begin == std::string::npos) return false;
    std::string text = token.substr(begin, end - begin + 1);
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        text.erase(0, 1);
    }
    // strtoull would itself accept blanks or a second sign, so "--5" has to be stopped here.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    // strtoull sets errno on overflow but never clears it, so an old value would look like an
    // error.
    errno = 0;
    char* stop = nullptr;
    // Base 0 reads the prefix: "0x1F" is 31 and "010" is octal 8. "08" is refused, because parsing
    // stops at the 8.
    const unsigned long long number = std::strtoull(text.c_str(), &stop, 0);
    if (errno != 0 || !stop || *stop != '\0' || stop == text.c_str()) return false;
    const unsigned bits = static_cast<unsigned>(width * 8);
    // Shifting a 64-bit value by 64 is undefined, so a width of 8 takes its maximum another way.
    const unsigned long long unsigned_max = bits >= 64 ? ~0ULL : (1ULL << bits) - 1;
    if (negative) {
        // A negative number is stored in two's complement at the given width. For one byte the
        // limit is 128: -128 becomes 0x80, -1 becomes 0xFF, and -129 is refused.
        const unsigned long long limit = 1ULL << (bits - 1);
        if (number > limit) return false;
        *out = (~number + 1) & unsigned_max;
        return true;
    }
    // Without a sign the full unsigned range counts, so one byte accepts -128 to 255 altogether.
    if (number > unsigned_max) return false;
    *out = number;
    return true;
}

// Empty pieces are kept: "1,,2" gives three tokens, and an empty text gives one empty token.
std::vector<std::string> Tokens(const std::string& text) {
    std::vector<std::string> out;
    std::string::size_type start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
        out.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

void PutBig(std::uint8_t* edt, std::size_t pos, std::size_t width, std::uint64_t value) {
    // For 0x1234 at width 2 the shifts are 8 and 0, giving 12 34. Nothing is checked here;
    // EdtWriter::Put tests the room first.
    for (std::size_t i = 0; i < width; ++i) edt[pos + i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}

// Returns false so that an encoder can log and fail in one statement.
bool Refuse(const std::string& token) {
    LoggerLog::Debug(kTag, "Wrong value \"" + token + "\".");
    return false;
}

// The EDT being written: numbers of a given width, most significant byte
// first, one after the other.
class EdtWriter {
public:
    // The buffer must hold kMaxEdt bytes. Clearing it matters because fixed-length types send
    // their maximum PDC even when fewer values were given, and the rest then goes out as zeros.
    explicit EdtWriter(std::uint8_t* edt) : edt_(edt) { std::memset(edt_, 0, kMaxEdt); }
    // False (nothing written) for a token that is no number of that width.
    bool Put(const std::string& token, std::size_t width) {
        std::uint64_t number = 0;
        if (pos_ + width > kMaxEdt || !ParseNumber(token, width, &number)) return false;
        PutBig(edt_, pos_, width, number);
        pos_ += width;
        return true;
    }
    // Writing through this pointer does not advance Size(), so EncodeBytes keeps its own count.
    std::uint8_t* Bytes() { return edt_; }
    std::size_t Size() const { return pos_; }

private:
    std::uint8_t* const edt_;
    std::size_t pos_ = 0;
};

bool IsByteType(std::uint8_t type) { return type == 0x01 || type == 0x11 || type == 0x81 || type == 0x91; }
bool IsNumberType(std::uint8_t type) { return type == 0x02 || type == 0x12 || type == 0x04 || type == 0x14; }

// Byte types: comma-separated numbers, one "0x" run of hexadecimal digits,
// or one number. The variable-length types (0x81, 0x91) give the bytes
// used, the others their maximum PDC.
bool EncodeBytes(const std::string& text, const std::vector<std::string>& tokens, const AnlzRow& row,
                 EdtWriter* writer, std::uint8_t* length) {
    const bool variable = row.type == 0x81 || row.type == 0x91;
    std::size_t used = 0;
    if (text.find(',') != std::string::npos) {
        for (const std::string& token : tokens) {
            // Surplus tokens are ignored, not refused: with a count of 2, "1,2,3" writes 1 and 2.
            if (used >= row.count || used >= row.max_pdc) break;
            // Lets a list end in a comma and a line break without failing on the last piece.
            if (!token.empty() && (token[0] == '\r' || token[0] == '\n')) continue;
            if (!writer->Put(token, 1)) return Refuse(token);
            ++used;
        }
    } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::string digits = text.substr(2);
        if (digits.empty() || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            return Refuse(text);
        }
        // Completes the first byte of an odd run: "0x123" becomes "0123" and is written as 01 23.
        if (digits.size() % 2) digits.insert(0, "0");
        used = digits.size() / 2;
        // Unlike a list, a hexadecimal run that is too long is refused instead of cut.
        if (used > row.max_pdc) return Refuse(text);
        for (std::size_t i = 0; i < used; ++i) {
            writer->Bytes()[i] = static_cast<std::uint8_t>(std::strtoul(digits.substr(2 * i, 2).c_str(), nullptr, 16));
        }
    } else {
        if (!writer->Put(text, 1)) return Refuse(text);
        used = 1;
    }
    *length = static_cast<std::uint8_t>(variable ? used : row.max_pdc);
    return true;
}

// 2- and 4-byte numbers: up to the element count of comma-separated ones.
bool EncodeNumbers(const std::vector<std::string>& tokens, const AnlzRow& row, EdtWriter* writer,
                   std::uint8_t* length) {
    // The low half of the type gives the width: 0x02 and 0x12 mean 2 bytes, 0x04 and 0x14 mean 4.
    const std::size_t width = (row.type & 0x0F) == 0x02 ? 2 : 4;
    // Missing numbers stay zero, since the length is the maximum PDC either way: a 2-byte type
    // with a maximum of 8 turns "7" into 00 07 and six zero bytes.
    for (std::size_t i = 0; i < tokens.size() && i < row.count; ++i) {
        if (!writer->Put(tokens[i], width)) return Refuse(tokens[i]);
    }
    *length = static_cast<std::uint8_t>(row.max_pdc);
    return true;
}

// How a composite type is written: the width of token i, whether token i
// is still read after `written` bytes, whether the length is the bytes
// produced (else the maximum PDC), and the produced lengths at or below
// which the value fails (0: none).
struct CompositeLayout {
    std::function<std::size_t(std::size_t index)> width;
    std::function<bool(std::size_t index, std::size_t written)> more;
    bool produced = false;
    std::size_t minimum = 0;
};

// The layout of a composite type; false for a type that encodes nothing.
bool LayoutOf(std::uint8_t type, CompositeLayout* layout) {
    // The limit is captured by value, because the returned function outlives this call inside the
    // layout.
    const auto tokens_below = [](std::size_t limit) {
        return [limit](std::size_t index, std::size_t) { return index < limit; };
    };
    const auto bytes_up_to = [](std::size_t limit) {
        // Tested before a token is written, so the last one may go past the limit. With widths 1,
        // 1, 4, 4 and so on, 238 bytes still pass 241 and the next token brings the total to 242.
        return [limit](std::size_t, std::size_t written) { return written <= limit; };
    };
    switch (type) {
    case 0xF1: *layout = {[](std::size_t i) -> std::size_t { return i == 0 ? 1 : 4; }, tokens_below(2)}; return true;
    // At most 2 + 48 * 4 = 194 bytes.
    case 0xF2: *layout = {[](std::size_t i) -> std::size_t { return i == 0 ? 2 : 4; }, tokens_below(49)}; return true;
    case 0xF3: *layout = {[](std::size_t i) -> std::size_t { return i == 0 ? 4 : 2; }, tokens_below(3)}; return true;
    case 0xF4:
        *layout = {[](std::size_t i) -> std::size_t { return i == 0 ? 2 : i < 6 ? 1 : 4; }, tokens_below(7)};
        return true;
    // These share their widths and differ in where they stop. 0xF5 takes 32 tokens, 2 + 5 + 25 * 4
    // + 2 = 109 bytes; 0xF6 takes 30, up to 103 bytes, and sends the length produced; 0xF7 takes
    // 6, which is 7 bytes.
    case 0xF5: case 0xF6: case 0xF7:
        *layout = {[](std::size_t i) -> std::size_t { return i == 0 ? 2 : i < 6 ? 1 : i < 31 ? 4 : 2; },
                   tokens_below(type == 0xF5 ? 32 : type == 0xF6 ? 30 : 6), type == 0xF6};
        return true;
    // The minimum forces a number of tokens: 0xF8 must exceed 5 bytes, which three tokens do (1 +
    // 1 + 4 = 6), and 0xFB must exceed 9, which takes four (10).
    case 0xF8: case 0xFB:
        *layout = {[](std::size_t i) -> std::size_t { return i < 2 ? 1 : 4; }, bytes_up_to(241), true,
                   type == 0xF8 ? 5u : 9u};
        return true;
    case 0xF9: case 0xFA: {
        // Both must exceed 5 bytes, so 0xF9 needs four tokens (1 + 1 + 2 + 2 = 6) and 0xFA three
        // (1 + 1 + 4 = 6).
        const std::size_t further = type == 0xF9 ? 2 : 4;
        *layout = {[further](std::size_t i) -> std::size_t { return i < 2 ? 1 : further; }, bytes_up_to(241), true,
                   5};
        return true;
    }
    case 0xFC:
        *layout = {[](std::size_t i) -> std::size_t { return i < 3 ? 1 : 2; }, bytes_up_to(50), true};
        return true;
    // Two tokens at most: 0 and 1 written bytes pass the limit of 2, and after the second token 3
    // bytes do not.
    case 0xFD: case 0xFE:
        *layout = {[](std::size_t i) -> std::size_t { return i < 1 ? 1 : 2; }, bytes_up_to(2), true};
        return true;
    default:
        return false;
    }
}

bool EncodeComposite(const std::string& text, const std::vector<std::string>& tokens, const AnlzRow& row,
                     const CompositeLayout& layout, EdtWriter* writer, std::uint8_t* length) {
    // Tokens beyond the layout are ignored; one that does not parse at its width fails the whole
    // value.
    for (std::size_t i = 0; i < tokens.size() && layout.more(i, writer->Size()); ++i) {
        if (!writer->Put(tokens[i], layout.width(i))) return Refuse(tokens[i]);
    }
    if (layout.produced && layout.minimum > 0 && writer->Size() <= layout.minimum) return Refuse(text);
    *length = static_cast<std::uint8_t>(layout.produced ? writer->Size() : row.max_pdc);
    return true;
}

}  // namespace

// A thread that holds this mutex must not call the search, read or write, which lock it
// themselves.
std::mutex& ElHost::Lock() { return g_lock; }

void ElHost::SetTransportFactory(TransportFactory factory) {
    // Waits for a running operation, so the factory cannot change between its exchanges.
    std::lock_guard<std::mutex> lock(g_lock);
    g_factory = std::move(factory);
}

std::uint16_t ElHost::NextTid() {
    std::lock_guard<std::mutex> lock(g_lock);
    // Reads the id without using it up.
    return g_tid;
}

void ElHost::SetAnswerWaitForTest(std::chrono::milliseconds wait) {
    // Zero or a negative time restores the default. RunExchange loads the value once per exchange,
    // so a running one keeps its old wait.
    g_wait_ms.store(wait.count() > 0 ? static_cast<int>(wait.count()) : kWaitMs);
}

void ElHost::SetNextTid(std::uint16_t tid) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_tid = tid;
}

bool ElHost::hostApp_search(const std::shared_ptr<FrameList>& frames) {
    // Stays held through the exchanges with all nodes, so a read or write from another thread
    // waits for the whole search.
    std::lock_guard<std::mutex> lock(g_lock);
    if (!PrepareStack()) return false;
    std::vector<RemoteObject> nodes;
    Exchange exchange;
    // The address stays empty, which sends the request to the multicast group.
    exchange.deoj = kNodeProfileEoj;
    exchange.get_epcs = {0xD6};
    exchange.collect = true;
    exchange.max_answers = kMaxNodes;
    exchange.class_only = true;
    FrameList profiles;
    exchange.accept = [&](const Frame& frame) {
        RemoteObject row;
        if (!SetRemoteObject(frame, &row)) {
            LoggerLog::Debug(kTag, "remote obj set err!");
            return false;
        }
        // Accepting the frame makes RunExchange append it to `profiles` right afterwards, so
        // nodes[i] and profiles[i] describe the same answer. The loop below relies on that.
        nodes.push_back(std::move(row));
        return true;
    };
    if (!Answered(RunExchange(exchange, &profiles))) return false;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // The caller gets each node's profile frame followed by the frames of its objects. A node
        // whose objects stay silent still appears and does not fail the search.
        if (frames) frames->push_back(profiles[i]);
        FrameList objects;
        AllSearchRun(nodes[i], &objects);
        if (frames) frames->insert(frames->end(), objects.begin(), objects.end());
    }
    return true;
}

bool ElHost::hostApp_read(const std::shared_ptr<FrameList>& frames, std::int32_t eoj,
                          const std::vector<std::uint8_t>& epcs, const std::string& address) {
    // Tests the caller's list alone; the two codes added below come on top of kMaxReadEpcs.
    if (epcs.size() > kMaxReadEpcs) {
        LoggerLog::Debug(kTag, "<hostApp_read>: too many EPCs [" + Dec(static_cast<long>(epcs.size())) + "]");
        return false;
    }
    std::lock_guard<std::mutex> lock(g_lock);
    if (!PrepareStack()) return false;
    Exchange exchange;
    exchange.address = address;
    exchange.deoj = static_cast<std::uint32_t>(eoj);
    exchange.get_epcs = epcs;
    exchange.get_epcs.push_back(0x8A);
    exchange.get_epcs.push_back(0x8D);
    // Collected apart first, so a failed read leaves the caller's list untouched.
    FrameList answers;
    if (!Answered(RunExchange(exchange, &answers))) return false;
    if (frames) frames->insert(frames->end(), answers.begin(), answers.end());
    return true;
}

bool ElHost::hostApp_write(std::uint8_t epc, const std::string& value, std::int32_t eoj,
                           const std::string& device_type, const std::string& manufacturer_code,
                           const std::string& address) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!PrepareStack()) return false;
    std::vector<std::pair<std::uint8_t, std::string>> entries;
    // This entry goes ahead of the caller's property in the same request.
    if (device_type == "StorageBattery" && manufacturer_code == kOwnManufacturerCode) {
        entries.emplace_back(0xF7, kOwnManufacturerCode);
    }
    // An EPC of 0 means that the caller has no property to write, so at most the entry above is
    // sent. Text beyond 1024 characters is cut off.
    if (epc != 0) entries.emplace_back(epc, value.substr(0, 1024));
    Exchange exchange;
    exchange.address = address;
    exchange.deoj = static_cast<std::uint32_t>(eoj);
    exchange.esv = ESV_SETC;
    const AnlzRow* table = nullptr;
    // Without a table there is nothing to encode by; the emptied list leads to the "nothing to
    // send" exit.
    if (MidGetAnlzTbl(static_cast<std::uint32_t>(eoj), &table) != MID_OK) entries.clear();
    for (const auto& entry : entries) {
        const AnlzRow* row = nullptr;
        if (MidChkAnlzTblNoEoj(entry.first, 0, table, &row) != MID_OK) continue;
        std::uint8_t edt[kMaxEdt] = {};
        // Must start at 0: a type without an encoding leaves it alone and still reports success,
        // and the zero length then refuses it.
        std::uint8_t length = 0;
        if (!el_host_make_edt(entry.second, *row, &length, edt) || length == 0 || length > row->max_pdc) {
            // The caller's own value must go out as asked, or not at all.
            if (entry.first == epc) {
                // Also discards an entry queued before the caller's, so nothing is sent at all.
                exchange.set_epcs.clear();
                break;
            }
            continue;
        }
        exchange.set_epcs.push_back(entry.first);
        exchange.set_pdcs.push_back(length);
        // The whole buffer is appended whatever the length, which keeps the entries at a fixed
        // distance of kMaxEdt.
        exchange.set_edts.insert(exchange.set_edts.end(), edt, edt + kMaxEdt);
    }
    if (exchange.set_epcs.empty()) {
        LoggerLog::Debug(kTag, "<hostApp_write>: nothing to send. EPC[" + Hex2(epc) + "]");
        return false;
    }
    // The answer itself is not needed: RunExchange has already checked the confirmation before it
    // reports kAnswered.
    return Answered(RunExchange(exchange, nullptr));
}

bool ElHost::el_host_make_edt(const std::string& text, const AnlzRow& row, std::uint8_t* length,
                              std::uint8_t* edt) {
    // `edt` must have room for kMaxEdt bytes, as the writer clears that much before anything is
    // parsed. For type 0x02 the text "300" then gives 01 2C.
    EdtWriter writer(edt);
    const std::vector<std::string> tokens = Tokens(text);
    if (IsByteType(row.type)) return EncodeBytes(text, tokens, row, &writer, length);
    if (IsNumberType(row.type)) return EncodeNumbers(tokens, row, &writer, length);
    CompositeLayout layout;
    // Any other type produces nothing; the length stays as it was.
    if (!LayoutOf(row.type, &layout)) return true;
    return EncodeComposite(text, tokens, row, layout, &writer, length);
}

}  // namespace orvf
