/*
 * Checks the ECHONET Lite frame builder, the validator, the pairing of answers with requests, and
 * the readers that take header fields and property values out of a datagram. Frames are written as
 * hex text, turned into bytes by Bytes and compared as text through Hex, so an expectation shows
 * the wire layout directly. Build drives the request builder for the first two tests; the later
 * ones feed hand-written answers to the receiving functions. The layout is fixed up to the first
 * count: two header bytes, the TID, two 3-byte object codes, ESV at byte 10 and OPC at byte 11.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "echonet/EchonetStackTestSupport.h"
#include "echonet/stack/MidFrame.h"
#include "echonet/stack/MidPropertyTables.h"

namespace orvf {
namespace {

using test::Bytes;
using test::Hex;

// Outcome of one builder call; hex is empty when the reported length is zero or negative.
struct Built {
    int result;
    std::int16_t length;
    std::string hex;
};

// Lays out the parallel arrays MidCreateRequest takes and keeps its outcome for comparison. Each
// PDC is the size of its value unless pdcs is given, which must then hold one entry per set. A
// value must not exceed kMaxEdt bytes, because the copy would run on into the next slot.
Built Build(std::uint8_t esv, std::uint32_t deoj, std::vector<std::uint8_t> gets,
            std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> sets, std::size_t capacity = 2048,
            std::vector<std::uint8_t> pdcs = {}) {
    // Value i starts at i * kMaxEdt however short the values before it are. The extra byte keeps
    // the array non-empty when there is nothing to set.
    std::vector<std::uint8_t> set_epcs, set_pdcs, slots(sets.size() * kMaxEdt + 1);
    for (std::size_t i = 0; i < sets.size(); ++i) {
        set_epcs.push_back(sets[i].first);
        set_pdcs.push_back(pdcs.empty() ? static_cast<std::uint8_t>(sets[i].second.size()) : pdcs[i]);
        if (!sets[i].second.empty()) std::memcpy(slots.data() + i * kMaxEdt, sets[i].second.data(), sets[i].second.size());
    }
    // One byte more than the builder is told about, filled with a marker, so that a write past the
    // capacity shows up in the check after the call.
    std::vector<std::uint8_t> frame(capacity + 1, 0xEE);
    // Starts at a value no frame can have, so a test that expects 0 proves the builder stored a
    // length even when it refused.
    std::int16_t length = -1;
    const int result = MidCreateRequest(0x0001, kNodeProfileEoj, deoj, esv, gets.size(), gets.data(), sets.size(),
                                        set_epcs.data(), set_pdcs.data(), slots.data(), frame.data(), capacity,
                                        &length);
    EXPECT_EQ(frame[capacity], 0xEE) << "wrote past the capacity";
    return {result, length, Hex(frame.data(), length > 0 ? length : 0)};
}

TEST(MidFrame, RequestsAreBuiltByteExact) {
    test::StackPrintCapture capture;
    Built get = Build(ESV_GET, 0x027D01, {0xE2, 0x80, 0x10}, {});
    EXPECT_EQ(get.result, MID_OK);
    // 12 bytes up to and including OPC, plus 2 for each of the two EPCs kept. 0x10 is not in the
    // class's tables, so it is reported and left out, OPC counts 2 rather than 3, and the call
    // still succeeds.
    EXPECT_EQ(get.length, 16);
    EXPECT_EQ(get.hex, "108100010ef001027d016202e2008000");
    EXPECT_EQ(capture.Printed(), "<MidCreateRequest>: invalid EPC code-2.eoj[0x027D01] epc[0x10]\n");

    capture.Clear();
    Built setc = Build(ESV_SETC, 0x027D01, {}, {{0x80, {0x30}}, {0xDA, {0x42}}});
    EXPECT_EQ(setc.hex, "108100010ef001027d016102800130da0142");
    setc.hex.erase();
    // 0x80 holds one byte, so five are too many. The property is dropped, not cut short, and the
    // frame goes out with OPC 0 and MID_OK.
    Built over = Build(ESV_SETC, 0x027D01, {}, {{0x80, {1, 2, 3, 4, 5}}});
    EXPECT_EQ(over.result, MID_OK);
    EXPECT_EQ(over.hex, "108100010ef001027d016100");
    Built under = Build(ESV_SETC, 0x027D01, {}, {{0x80, {}}});
    EXPECT_EQ(under.hex, "108100010ef001027d016100");
    // The valid SetC above printed nothing, so the text since the last Clear is just these two
    // messages, in call order.
    EXPECT_EQ(capture.Printed(),
              "<MidCreateRequest>: PDC code overflow-1. EPC[0x80] PDC[0x05] max[0x01]\n"
              "<MidCreateRequest>: PDC code underflow-1. EPC[0x80] PDC[0x00] min[0x00]\n");

    // INF and INFC are sent from the node profile class whatever the source.
    Built inf = Build(ESV_INF, 0x05FF01, {}, {{0x80, {0x30}}});
    // The source handed in is the node profile instance 0x0EF001, yet the frame carries 0ef000:
    // the instance byte is zeroed for this service.
    EXPECT_EQ(inf.hex, "108100010ef000" "05ff0173018001" "30");
    // The set part with its own count comes first, then the get part: 02 da0142 8700, then 01
    // e400. An empty value for 0x87 is sent with PDC 0, whereas 0x80 with an empty value was
    // dropped above.
    Built setget = Build(ESV_SETGET, 0x027D01, {0xE4}, {{0xDA, {0x42}}, {0x87, {}}});
    EXPECT_EQ(setget.hex, "108100010ef001027d016e02da01428700" "01e400");

    // Response codes and an unknown code cannot start a request. The refusal sets the length to 0,
    // so no partial frame is reported.
    for (std::uint8_t esv : {ESV_INFC_RES, ESV_SETGET_RES, std::uint8_t{0x55}}) {
        Built refused = Build(esv, 0x027D01, {0x80}, {});
        EXPECT_EQ(refused.result, MID_ERR);
        EXPECT_EQ(refused.length, 0);
    }
    // 0x0130 is not a registered class, which fails the whole call, unlike an unknown EPC, which
    // costs just that property.
    Built unknown = Build(ESV_GET, 0x013001, {0x80}, {});
    EXPECT_EQ(unknown.result, MID_ERR_NO_OBJECT);
}

TEST(MidFrame, TheBuilderRefusesWhatDoesNotFit) {
    // Two EPCs need 12 + 2 * 2 = 16 bytes, so 16 is the exact fit and 15 is refused outright
    // instead of sending the one EPC that would fit.
    EXPECT_EQ(Build(ESV_GET, 0x027D01, {0xE2, 0x80}, {}, 16).result, MID_OK);
    Built small = Build(ESV_GET, 0x027D01, {0xE2, 0x80}, {}, 15);
    EXPECT_EQ(small.result, MID_ERR_SIZE);
    EXPECT_EQ(small.length, 0);
    // The largest value takes 12 + 2 + 255 = 269 bytes; one byte less must be refused.
    EXPECT_EQ(Build(ESV_SETC, 0x05FF01, {}, {{0xE0, std::vector<std::uint8_t>(255, 0x41)}}, 268).result,
              MID_ERR_SIZE);
    EXPECT_EQ(Build(ESV_SETC, 0x05FF01, {}, {{0xE0, std::vector<std::uint8_t>(255, 0x41)}}, 269).result, MID_OK);
    // OPC is a single byte, so 256 properties cannot be counted. The capacity of 4096 is far above
    // the 524 bytes they would need, which makes the count the reason for the refusal. Repeating
    // 0x80 also shows that duplicates are neither merged nor rejected.
    EXPECT_EQ(Build(ESV_GET, 0x027D01, std::vector<std::uint8_t>(256, 0x80), {}, 4096).result, MID_ERR_SIZE);
    EXPECT_EQ(Build(ESV_GET, 0x027D01, std::vector<std::uint8_t>(255, 0x80), {}, 4096).length, 12 + 2 * 255);
}

TEST(MidFrame, AnswersPairWithTheirRequests) {
    const auto get = Bytes("1081 0001 0ef001 027d01 62 01 e2 00");
    const auto setc = Bytes("1081 0001 0ef001 027d01 61 01 80 01 30");
    // A null request leaves nothing to pair with, so the answer is judged on its own.
    struct Case {
        const char* answer;
        const std::vector<std::uint8_t>* request;
        int result;
    };
    // A Get (62) pairs with 72 or its failure form 52, and a SetC (61) with 71 or 51. Crossing the
    // two kinds, another TID or another second header byte is refused. The failure forms give
    // MID_OK because this check is about belonging, not about success.
    const Case kCases[] = {
        {"1081 0001 027d01 0ef001 72 00", &get, MID_OK},
        {"1081 0001 027d01 0ef001 71 00", &get, MID_ERR},
        {"1081 0001 027d01 0ef001 52 01 e2 00", &get, MID_OK},
        {"1081 0002 027d01 0ef001 72 01 e2 00", &get, MID_ERR},  // other TID
        {"1081 0001 027d01 0ef001 71 01 80 00", &setc, MID_OK},
        {"1081 0001 027d01 0ef001 51 01 80 01 30", &setc, MID_OK},
        {"1081 0001 027d01 0ef001 72 01 80 00", &setc, MID_ERR},
        {"1082 0001 027d01 0ef001 72 00", &get, MID_ERR},
        {"1081 0001 027d01 0ef001 72 01 e2 00", nullptr, MID_OK},
    };
    for (const Case& c : kCases) {
        const auto answer = Bytes(c.answer);
        // The request goes in without a length, so it has to be a complete frame.
        EXPECT_EQ(MidRcvDevChk(answer.size(), answer.data(), c.request ? c.request->data() : nullptr), c.result)
            << c.answer;
    }
}

// Every malformed answer is dropped before anything reads it, and nothing
// reads outside the datagram (the sanitizers watch the copies made to the
// exact size).
TEST(MidFrame, MalformedAnswersAreDropped) {
    const auto request = Bytes("1081 0001 0ef001 027d01 62 02 e2 00 80 00");
    // Each entry breaks one rule of the layout. In the first, 80 05 30 announces five bytes where
    // one is left.
    static const char* kMalformed[] = {
        "1081 0001 027d01 0ef001 72 02 e2 04 00000064 80 05 30",  // lying PDC
        "1081 0001 027d01 0ef001 72 02 e2 04 00000064 80",        // truncated header
        "1081 0001 027d01 0ef001 72 02 e2 04 000000",             // truncated EDT
        "1081 0001 027d01 0ef001 72 02 e2 04 00000064 80 01 30 00",  // trailing byte
        "1081 0001 027d01 0ef001 72 ff e2 04 00000064 80 01 30",  // OPC 255
        "1081 0001 027d01 0ef001 72",                             // no OPC
        "1081 0001 027d01 0ef001 7e 01 80 00",                    // SetGet answer without OPCGet
    };
    for (const char* hex : kMalformed) {
        const auto bytes = Bytes(hex);
        std::vector<std::uint8_t> exact(bytes.begin(), bytes.end());
        EXPECT_NE(MidValidateFrame(exact.data(), exact.size()), MID_OK) << hex;
        EXPECT_EQ(MidRcvDevChk(exact.size(), exact.data(), request.data()), MID_ERR) << hex;
        // The readers stay inside the length they are given even so.
        std::uint8_t type = 0, size = 0, value[255];
        // The results are ignored on purpose: a validated caller would never get here, and this
        // call is about staying in bounds.
        MidRecvDevicePropGet(exact.data(), exact.size(), 0x80, &type, &size, value, sizeof value, nullptr);
        MidChkSetResult(exact.data(), exact.size(), 0x80);
    }
    // The same answer with its lengths in order passes, so the refusals above come from the damage
    // and not from the pairing.
    const auto good = Bytes("1081 0001 027d01 0ef001 72 02 e2 04 00000064 80 01 30");
    EXPECT_EQ(MidRcvDevChk(good.size(), good.data(), request.data()), MID_OK);
}

TEST(MidFrame, ValuesComeOutInHostForm) {
    // The properties start at bytes 12, 18, 24 and 27, and 0xE2 occurs twice with different values
    // so that the search for a later occurrence can be seen.
    const auto answer = Bytes("1081 0001 027d01 0ef001 72 04 e2 04 00000064 d3 04 fffffff6 80 01 30 e2 04 00000065");
    struct Case {
        std::uint8_t epc;
        // Position to search on from, where 0 begins at the first property. On success the call
        // replaces it with where the value was found, counted from byte 12: the first 0xE2 value
        // is at byte 14, giving 2, and the second at byte 29, giving 17.
        std::uint16_t start;
        int result;
        std::uint8_t type;
        const char* value;
        std::uint16_t position;
    };
    // Numbers come out least significant byte first, so 00000064 reads 64000000 and fffffff6,
    // which is -10, reads f6ffffff. 0xE4 belongs to the class but is absent from the frame, which
    // is MID_ERR; 0x10 is not in the class's tables at all, which is MID_ERR_NO_EPC.
    static const Case kCases[] = {
        {0xE2, 0, MID_OK, 0x14, "64000000", 2},
        {0xE2, 2, MID_OK, 0x14, "65000000", 17},  // the next occurrence
        {0xE2, 17, MID_ERR, 0, "", 17},
        {0xD3, 0, MID_OK, 0x04, "f6ffffff", 8},
        {0x80, 0, MID_OK, 0x11, "30", 14},
        {0xE4, 0, MID_ERR, 0, "", 0},
        {0x10, 0, MID_ERR_NO_EPC, 0, "", 0},
    };
    for (const Case& c : kCases) {
        std::uint8_t type = 0, size = 0, value[255];
        std::uint16_t position = c.start;
        EXPECT_EQ(MidRecvDevicePropGet(answer.data(), answer.size(), c.epc, &type, &size, value, sizeof value,
                                       &position),
                  c.result)
            << std::hex << int(c.epc);
        if (c.result == MID_OK) {
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(Hex(value, size), c.value);
            EXPECT_EQ(position, c.position);
        }
    }
    // A PDC above the property's maximum, or short of its layout, is not taken.
    for (const char* hex : {"1081 0001 027d01 0ef001 72 01 e2 05 0000006400", "1081 0001 027d01 0ef001 72 01 e2 03 000064",
                            "1081 0001 027d01 0ef001 52 01 e2 00"}) {
        const auto bad = Bytes(hex);
        // A size of 9 going in proves that a failed read resets it to 0, so a caller cannot
        // mistake old bytes for a value.
        std::uint8_t type = 0, size = 9, value[255];
        EXPECT_EQ(MidRecvDevicePropGet(bad.data(), bad.size(), 0xE2, &type, &size, value, sizeof value, nullptr),
                  MID_ERR)
            << hex;
        EXPECT_EQ(size, 0);
    }
    const auto unknown = Bytes("1081 0001 013001 0ef001 72 01 80 01 30");
    std::uint8_t type = 0, size = 0, value[255];
    EXPECT_EQ(MidRecvDevicePropGet(unknown.data(), unknown.size(), 0x80, &type, &size, value, sizeof value, nullptr),
              MID_ERR_NO_OBJECT);
    // In a SetGet answer the get part is searched after the set part.
    const auto setget = Bytes("1081 0001 027d01 0ef001 7e 01 da 00 01 e4 01 32");
    EXPECT_EQ(MidRecvDevicePropGet(setget.data(), setget.size(), 0xE4, &type, &size, value, sizeof value, nullptr),
              MID_OK);
    EXPECT_EQ(Hex(value, size), "32");
    // Stepping through the occurrences of an EPC ends in a SetGet answer too.
    const auto twice = Bytes("1081 0001 027d01 0ef001 7e 00 02 e4 01 32 e4 01 33");
    std::uint16_t position = 0;
    std::string seen;
    // Position is both input and output, so each round resumes behind the last hit. The limit of
    // five rounds makes a search that fails to advance end in a wrong string instead of an endless
    // loop.
    for (int i = 0; i < 5 && MidRecvDevicePropGet(twice.data(), twice.size(), 0xE4, &type, &size, value,
                                                  sizeof value, &position) == MID_OK;
         ++i) {
        seen += Hex(value, size);
    }
    EXPECT_EQ(seen, "3233");
}

TEST(MidFrame, HeaderAccessorsAndSetResults) {
    const auto frame = Bytes("1081 1234 027d01 0ef001 71 02 80 00 da 01 42");
    EXPECT_EQ(MidGetTid(frame.data(), frame.size()), 0x1234);
    EXPECT_EQ(MidGetEsvKind(frame.data(), frame.size()), 2);
    EXPECT_EQ(MidGetEsv(frame.data(), frame.size()), 0x71);
    EXPECT_EQ(MidGetDeojInstance(frame.data(), frame.size()), 1);
    EXPECT_EQ(MidGetSeoj(frame.data(), frame.size()), 0x027D01);
    EXPECT_EQ(MidGetDeoj(frame.data(), frame.size()), 0x0EF001);
    // In a set answer PDC 0 means the write was accepted. 0xDA comes back with its value, which
    // means refused, and 0xE0 is not in the answer; both give -1.
    EXPECT_EQ(MidChkSetResult(frame.data(), frame.size(), 0x80), 0);
    EXPECT_EQ(MidChkSetResult(frame.data(), frame.size(), 0xDA), -1);
    EXPECT_EQ(MidChkSetResult(frame.data(), frame.size(), 0xE0), -1);
    EXPECT_EQ(MidGetTid(nullptr, 0), -1);
    // With a wrong header byte the getters report failure in their own ranges: 255 for the ESV
    // ones and -1 for the object code.
    const auto bad = Bytes("1082 1234 027d01 0ef001 71 00");
    EXPECT_EQ(MidGetEsv(bad.data(), bad.size()), 255);
    EXPECT_EQ(MidGetEsvKind(bad.data(), bad.size()), 255);
    EXPECT_EQ(MidGetSeoj(bad.data(), bad.size()), -1);
    // The setters write into the frame they are given, so they get a copy.
    std::vector<std::uint8_t> copy = frame;
    EXPECT_EQ(MidSetDeoj(copy.data(), copy.size(), 0x05FF01), MID_OK);
    EXPECT_EQ(MidGetDeoj(copy.data(), copy.size()), 0x05FF01);
    EXPECT_EQ(MidSetSeoj(nullptr, 0, 1), MID_ERR);
}

TEST(MidFrame, HexDumpOnlyWithItsFlag) {
    test::StackPrintCapture capture;
    const auto frame = Bytes("1081 0001 027d01 0ef001 72 00");
    MidDumpHex("Recv ", frame.data(), frame.size());
    EXPECT_EQ(capture.Printed(), "");
    // The flags are global, so they are put back before the check; otherwise later tests would
    // print dumps as well.
    const std::uint32_t saved = mid_debug_flags;
    mid_debug_flags |= MID_DBG_DUMP;
    MidDumpHex("Recv ", frame.data(), frame.size());
    mid_debug_flags = saved;
    EXPECT_EQ(capture.Printed(), "--- Recv 12 bytes ---\n10 81 00 01 02 7d 01 0e f0 01 72 00 \n-------------------------");
}

}  // namespace
}  // namespace orvf
