// Our frames and property maps against an independent implementation:
// echonet-lite (npm) parses what we build, builds what we build, and decodes
// our property maps. Run through pipes, no network.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

#include "echonet/EchonetStackTestSupport.h"
#include "echonet/stack/MidFrame.h"
#include "echonet/stack/MidLocalObjects.h"
#include "echonet/stack/MidPropertyTables.h"
#include "foundation/ProcessRunner.h"

namespace orvf {
namespace {

using test::Bytes;
using test::Hex;

const std::string kPeerDir = std::string(ORVF_SOURCE_DIR) + "/tools/echonet_peer";

// Only these two paths are tried, not PATH, and the first executable one wins. An empty string
// means no Node.js, which SetUp turns into a skip.
std::string FindNode() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin"}) {
        const std::string path = std::string(dir) + "/node";
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

// Each test hands its inputs to Run, which starts the peer script in one of its modes ("parse",
// "build" or "map"), and then compares the printed lines with what our stack gives for the same
// inputs. SetUp skips the test when Node.js or the npm package is absent, so a machine without
// them reports no failure.
class EchonetPeer : public ::testing::Test {
protected:
    void SetUp() override {
        node_ = FindNode();
        if (node_.empty()) GTEST_SKIP() << "Node.js is not installed (.ci/run installs it)";
        if (::access((kPeerDir + "/node_modules/echonet-lite/index.js").c_str(), R_OK) != 0) {
            GTEST_SKIP() << "echonet-lite is not installed: npm ci --prefix tools/echonet_peer";
        }
    }

    // The script prints one line per argument, in the order of the arguments, so line i of the
    // result belongs to args[i]. One process serves the whole list.
    std::vector<std::string> Run(const std::string& mode, const std::vector<std::string>& args) {
        std::vector<std::string> argv{node_, kPeerDir + "/el_peer.js", mode};
        argv.insert(argv.end(), args.begin(), args.end());
        const ProcessResult result = ProcessRunner::GetInstance()->Run(argv, true, 1 << 20, std::chrono::seconds(60));
        EXPECT_EQ(result.exit_status, 0);
        std::vector<std::string> lines;
        std::istringstream in(result.output);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        EXPECT_EQ(lines.size(), args.size()) << result.output;
        // EXPECT_EQ does not stop the function, and the callers index the result by argument.
        // Filling up with empty strings keeps theirs[i] in range after short output; the missing
        // lines then fail in the caller's comparison.
        lines.resize(args.size());
        return lines;
    }

    std::string node_;
};

// Lower case, filled with zeros to at least the given digits: Hex2(0xE, 2) gives "0e". A larger
// value is not cut.
std::string Hex2(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

// The frame as our own readers see it, in the peer's output form.
std::string OurParse(const std::vector<std::uint8_t>& received) {
    // This function returns a value, so the fatal ASSERT macros cannot be used here; a failed
    // check is recorded and the parse goes on.
    EXPECT_EQ(MidValidateFrame(received.data(), received.size()), MID_OK) << Hex(received);
    // The reader takes values by the sender's class; a request's values are
    // of the destination's class.
    std::vector<std::uint8_t> frame = received;
    if (MidGetEsvKind(frame.data(), frame.size()) == 1) {
        // Only the copy is changed. For a SetC from 0ef001 to 027d01 the copy names 027d01 as
        // sender, so DA is looked up in the table of that class, while the SEOJ printed at the end
        // still comes from the untouched received frame.
        MidSetSeoj(frame.data(), frame.size(), MidGetEoj(received.data() + 7));
    }
    std::vector<std::pair<std::string, std::string>> details;
    const std::uint32_t seoj = MidGetEoj(frame.data() + 4);
    const AnlzRow* table = nullptr;
    EXPECT_EQ(MidGetAnlzTbl(seoj, &table), MID_OK);
    std::size_t pos = kFrameHeaderSize;
    // Byte 11 is the OPC, the number of properties. At the top of each round pos stands on an EPC;
    // it is moved past EPC, PDC and EDT before the value is read.
    for (unsigned i = 0; i < frame[11]; ++i) {
        const std::uint8_t epc = frame[pos];
        const std::uint8_t pdc = frame[pos + 1];
        pos += 2 + pdc;
        std::string edt;
        std::uint8_t type = 0, size = 0, host[255], wire[255];
        // Offset of this property's PDC byte, counted from the end of the frame header. The first
        // property gives 1; one that follows a 4-byte value gives 7, since 6 bytes lie before it.
        // It is worked out anew in each round, so nothing the reader leaves in it is carried on.
        std::uint16_t position = static_cast<std::uint16_t>(pos - pdc - kFrameHeaderSize - 1);
        // A property without data, as in a Get request, keeps an empty EDT text.
        if (pdc != 0) {
            EXPECT_EQ(MidRecvDevicePropGet(frame.data(), frame.size(), epc, &type, &size, host, sizeof host, &position),
                      MID_OK)
                << std::hex << int(epc);
            const AnlzRow* row = nullptr;
            EXPECT_EQ(MidChkAnlzTbl(seoj, epc, 0, table, &row), MID_OK);
            const bool bytes = type == 0x11 || type == 0x91 || type == 0x01;
            // The value goes from host form back to wire form, so the text shows that both
            // conversions agree: 00000064 is read as 64 00 00 00 and must come back as 00000064.
            // For the byte types the element count is the size read; for the others it is the
            // count in the table row.
            const int n = MidEndianConv(type, bytes ? size : row->count, 1, host, size, wire, sizeof wire);
            EXPECT_EQ(n, pdc);
            // A 17-byte map is the bitmap form. It is written out as the count and the list of
            // EPCs, so a map of 20 properties starts with 14. A shorter map already is a count and
            // a list and is copied as it stands.
            if (epc >= 0x9D && epc <= 0x9F && pdc == 17) {
                std::uint8_t epcs[128];
                std::size_t count = 0;
                EXPECT_EQ(MidParsePropertyMap(wire, pdc, epcs, &count), MID_OK);
                edt = Hex2(static_cast<unsigned>(count), 2) + Hex(epcs, count);
            } else {
                edt = Hex(wire, pdc);
            }
        }
        details.emplace_back(Hex2(epc, 2), edt);
    }
    // The order in the frame is not compared. The EPC texts are two lower-case digits each, so
    // sorting them as text is sorting by number: e2, 80, d3 become 80, d3, e2.
    std::sort(details.begin(), details.end());
    std::string out = "{\"TID\":\"" + Hex(frame.data() + 2, 2) + "\",\"SEOJ\":\"" + Hex(received.data() + 4, 3) +
                      "\",\"DEOJ\":\"" + Hex(frame.data() + 7, 3) + "\",\"ESV\":\"" + Hex(frame.data() + 10, 1) +
                      "\",\"OPC\":\"" + Hex(frame.data() + 11, 1) + "\",\"DETAILs\":[";
    for (std::size_t i = 0; i < details.size(); ++i) {
        out += (i ? ",[\"" : "[\"") + details[i].first + "\",\"" + details[i].second + "\"]";
    }
    return out + "]}";
}

// Builds a request with TID 0001 from our node profile. The properties to read go in gets and
// those to write, with their data, in sets; either may be empty.
std::vector<std::uint8_t> Request(std::uint8_t esv, std::uint32_t deoj, std::vector<std::uint8_t> gets,
                                  std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> sets) {
    // MidCreateRequest takes the data as one slot of kMaxEdt bytes per property. The extra byte
    // keeps the vector non-empty, and its pointer valid, when there is nothing to set.
    std::vector<std::uint8_t> set_epcs, set_pdcs, slots(sets.size() * kMaxEdt + 1);
    for (std::size_t i = 0; i < sets.size(); ++i) {
        set_epcs.push_back(sets[i].first);
        set_pdcs.push_back(static_cast<std::uint8_t>(sets[i].second.size()));
        // Value i starts at i * kMaxEdt whatever the sizes before it, so no value may be longer
        // than kMaxEdt.
        std::memcpy(slots.data() + i * kMaxEdt, sets[i].second.data(), sets[i].second.size());
    }
    std::vector<std::uint8_t> frame(2048);
    std::int16_t length = 0;
    EXPECT_EQ(MidCreateRequest(0x0001, kNodeProfileEoj, deoj, esv, gets.size(), gets.data(), sets.size(),
                               set_epcs.data(), set_pdcs.data(), slots.data(), frame.data(), frame.size(), &length),
              MID_OK);
    frame.resize(static_cast<std::size_t>(length));
    return frame;
}

// Gives PDC and EDT together, ready to stand after the EPC in a hex frame. The frames below pair
// mask 1 with 9f, 2 with 9e and 4 with 9d.
std::string MapEdt(std::uint32_t eoj, std::uint32_t mask) {
    std::uint8_t map[17];
    std::uint8_t size = 0;
    EXPECT_EQ(MidGetPropertyMap(eoj, map, &size, mask), MID_OK);
    return Hex2(size, 2) + Hex(map, size);
}

TEST_F(EchonetPeer, ParsesWhatWeBuildAndReadTheSame) {
    // A map in list form: the count 0f and then the 15 EPCs 80 to 8e, 16 bytes in all, hence the
    // PDC of 10 hex in the last frame.
    std::string list15 = "0f";
    for (unsigned e = 0x80; e < 0x8F; ++e) list15 += Hex2(e, 2);
    // Requests and responses, with values that show a wrong conversion: fffffff6 is -10, and
    // 00640032 in e8 is a pair, 100 and 50, whose halves must not change places.
    const std::vector<std::vector<std::uint8_t>> frames = {
        Request(ESV_GET, 0x027D01, {0xE2, 0x80, 0xD3}, {}),
        Request(ESV_SETC, 0x027D01, {}, {{0xDA, {0x42}}, {0xAA, {0, 0, 0x03, 0xE8}}}),
        Request(ESV_INF_REQ, 0x0EF001, {0xD5}, {}),
        Bytes("1081 0001 027d01 0ef001 72 04 e2 04 00000064 d3 04 fffffff6 80 01 30 e5 01 5a"),
        Bytes("1081 0002 028801 0ef001 72 03 e7 04 000004d2 e8 04 00640032 e0 04 fffffffe"),
        Bytes("1081 0003 0ef001 05ff01 72 03 9f " + MapEdt(0x0EF001, 1) + " 9e " + MapEdt(0x0EF001, 2) + " 9d " +
              MapEdt(0x0EF001, 4)),
        Bytes("1081 0004 027d01 0ef001 72 02 9f " + MapEdt(0x027D01, 1) + " 9d " + MapEdt(0x027D01, 4)),
        Bytes("1081 0005 05ff01 0ef001 72 02 9f " + MapEdt(0x05FF01, 1) + " 9e 10 " + list15),
    };
    std::vector<std::vector<std::uint8_t>> all = frames;
    // And what our own objects answer.
    MidResetLocalObjects();
    // Both calls must come before the requests below, which are addressed to the node profile
    // 0ef001 and to the controller 05ff01.
    ASSERT_EQ(MidSetDefNodeProf(), MID_OK);
    ASSERT_EQ(MidSetDefDevObj(0), MID_OK);
    for (const char* request : {"1081 0009 05ff01 0ef001 62 06 9f00 9e00 9d00 d600 d700 8300",
                                "1081 000a 0ef001 05ff01 62 05 9f00 9e00 9d00 8000 9a00"}) {
        const auto frame = Bytes(request);
        std::vector<std::uint8_t> response(2048);
        // Goes in as the room in the buffer and comes back as the size of the response.
        std::size_t length = response.size();
        ASSERT_EQ(MidRecvProcessVer(frame.data(), frame.size(), response.data(), &length, 0x07, 0), MID_OK);
        response.resize(length);
        all.push_back(response);
    }
    MidResetLocalObjects();
    std::vector<std::string> hex;
    for (const auto& frame : all) hex.push_back(Hex(frame));
    const std::vector<std::string> theirs = Run("parse", hex);
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(theirs[i], OurParse(all[i])) << hex[i];
}

TEST_F(EchonetPeer, BuildsTheSameRequests) {
    struct Case {
        // The keys stand in the order of the EPCs given to Request, and TID and SEOJ are the ones
        // Request uses, because the two frames are compared byte for byte.
        const char* eldata;
        std::vector<std::uint8_t> frame;
    };
    const Case kCases[] = {
        {R"({"TID":"0001","SEOJ":"0ef001","DEOJ":"027d01","ESV":"62","DETAILs":{"e2":"","d3":""}})",
         Request(ESV_GET, 0x027D01, {0xE2, 0xD3}, {})},
        {R"({"TID":"0001","SEOJ":"0ef001","DEOJ":"027d01","ESV":"61","DETAILs":{"da":"42","aa":"000003e8"}})",
         Request(ESV_SETC, 0x027D01, {}, {{0xDA, {0x42}}, {0xAA, {0, 0, 0x03, 0xE8}}})},
        {R"({"TID":"0001","SEOJ":"0ef001","DEOJ":"0ef001","ESV":"63","DETAILs":{"d5":""}})",
         Request(ESV_INF_REQ, 0x0EF001, {0xD5}, {})},
        {R"({"TID":"0001","SEOJ":"0ef001","DEOJ":"028801","ESV":"62","DETAILs":{"e7":"","e8":"","ea":""}})",
         Request(ESV_GET, 0x028801, {0xE7, 0xE8, 0xEA}, {})},
    };
    std::vector<std::string> args;
    for (const Case& c : kCases) args.push_back(c.eldata);
    const std::vector<std::string> theirs = Run("build", args);
    for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(theirs[i], Hex(kCases[i].frame)) << args[i];
}

TEST_F(EchonetPeer, DecodesOurBitmapMaps) {
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> maps = {
        {0x0EF001, 1}, {0x027D01, 1}, {0x027D01, 2}, {0x05FF01, 1}, {0x028801, 1}, {0x027901, 1}};
    std::vector<std::string> args, ours;
    for (const auto& [eoj, mask] : maps) {
        std::uint8_t map[17];
        std::uint8_t size = 0;
        ASSERT_EQ(MidGetPropertyMap(eoj, map, &size, mask), MID_OK);
        // Only maps in bitmap form belong in this list; an object with fewer than 16 properties in
        // the map would give the list form and stop here.
        ASSERT_EQ(size, 17) << std::hex << eoj << " " << mask;
        args.push_back(Hex(map, size));
        std::uint8_t epcs[128];
        std::size_t count = 0;
        ASSERT_EQ(MidParsePropertyMap(map, size, epcs, &count), MID_OK);
        EXPECT_EQ(count, map[0]);
        // The peer's form is a JSON array of the count and the EPCs in decimal, so 0x80 is written
        // as 128. Nothing is sorted, so both decoders must also list the EPCs in the same order.
        std::string json = "[" + std::to_string(count);
        for (std::size_t i = 0; i < count; ++i) json += "," + std::to_string(epcs[i]);
        ours.push_back(json + "]");
    }
    const std::vector<std::string> theirs = Run("map", args);
    for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(theirs[i], ours[i]) << args[i];
}

}  // namespace
}  // namespace orvf
