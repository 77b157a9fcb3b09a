/*
 * Checks the objects this node itself offers: their default values, local reads and writes, the
 * instance and class lists, the answers to incoming requests, the host callback and notifications.
 * The objects live in global state, which the fixture resets around each test. After a reset the
 * node profile 0x0EF001 and the controller 0x05FF01 can already be found; the MidSetDef calls then
 * fill in their values. A request goes through Serve to MidRecvProcessVer, which looks up the
 * addressed object, consults the write callback and builds the response, while the captured print
 * output shows what was reported.
 */
#include <gtest/gtest.h>

#include <functional>

#include <cstring>
#include <vector>

#include "echonet/EchonetStackTestSupport.h"
#include "echonet/stack/MidFrame.h"
#include "echonet/stack/MidLocalObjects.h"

namespace orvf {
namespace {

using test::Bytes;
using test::Hex;

// The callback is cleared along with the objects, because it too outlives a test and would be
// called by the next one that serves a request.
class MidLocalObjectsTest : public ::testing::Test {
protected:
    void SetUp() override { MidResetLocalObjects(); }
    void TearDown() override {
        MidResetLocalObjects();
        MidSetDefaultWriteCallback(nullptr);
    }

    // The final 1 turns off the range check, so a stored value can be seen even when it is out of
    // range. A failed read gives "error", which cannot be confused with hex text.
    static std::string Get(std::uint32_t eoj, std::uint8_t epc) {
        std::uint8_t size = 0, value[kMaxEdt];
        if (MidGetPropertyLocal(eoj, epc, &size, value, 1) != MID_OK) return "error";
        return Hex(value, size);
    }

    // Serves one request; the response as hex ("" when none is sent).
    static std::string Serve(const std::string& request, std::size_t capacity = 2048, int* result = nullptr) {
        const auto frame = Bytes(request);
        std::vector<std::uint8_t> response(capacity);
        std::size_t length = capacity;
        const int r = MidRecvProcessVer(frame.data(), frame.size(), response.data(), &length, 0x07, 0);
        if (result) *result = r;
        return Hex(response.data(), length);
    }

    test::StackPrintCapture capture_;
};

TEST_F(MidLocalObjectsTest, DefaultObjectsHoldTheirStatedValues) {
    ASSERT_EQ(MidSetDefNodeProf(), MID_OK) << capture_.Printed();
    // The device is set up after the node, yet the node's own lists below already include it, so
    // the expectations hold for the state after both calls.
    ASSERT_EQ(MidSetDefDevObj(0), MID_OK) << capture_.Printed();
    EXPECT_EQ(capture_.Printed(), "");
    struct Case {
        std::uint32_t eoj;
        std::uint8_t epc;
        const char* value;
    };
    // The node's lists treat the node differently: 0xD5 is 01 05ff01, one instance without the
    // node, while 0xD4 is 0002, two classes with the node counted. The maps begin with their
    // count, so 0x9D reads 02, then 80 and d5.
    static const Case kCases[] = {
        {0x0EF001, 0x80, "30"},
        {0x0EF001, 0x82, "010c0100"},
        {0x0EF001, 0x83, "fe00000000000000000000000000000000"},
        {0x0EF001, 0x8E, "07d00101"},
        {0x0EF001, 0xBF, "0000"},
        {0x0EF001, 0xD3, "000001"},
        {0x0EF001, 0xD4, "0002"},
        {0x0EF001, 0xD5, "0105ff01"},
        {0x0EF001, 0xD6, "0105ff01"},
        {0x0EF001, 0xD7, "0105ff"},
        {0x0EF001, 0x9D, "0280d5"},
        {0x0EF001, 0x9E, "0280bf"},
        {0x05FF01, 0x81, "00"},
        {0x05FF01, 0x82, "00004a00"},
        {0x05FF01, 0x88, "42"},
        {0x05FF01, 0x9A, "4100000000"},
        {0x05FF01, 0x9D, "03808188"},
        {0x05FF01, 0x9E, "098081878f9397989 9c2"},
        {0x05FF00, 0x93, "41"},  // instance 0: the first controller
    };
    for (const Case& c : kCases) {
        // The expected text goes through Bytes and Hex as well, which removes the spaces some
        // entries contain.
        EXPECT_EQ(Get(c.eoj, c.epc), Hex(Bytes(c.value))) << std::hex << c.eoj << " " << int(c.epc);
    }
    // With 16 or more properties the map is a bitmap of 17 bytes, hence 34 hex digits. The first
    // byte is the count, so 18 appears as "12" and 41 as "29".
    for (const auto& [eoj, count] : {std::pair<std::uint32_t, int>{0x0EF001, 18}, {0x05FF01, 41}}) {
        const std::string map = Get(eoj, 0x9F);
        ASSERT_EQ(map.size(), 34u);
        EXPECT_EQ(std::stoi(map.substr(0, 2), nullptr, 16), count);
    }
}

TEST_F(MidLocalObjectsTest, AnnounceMarksOnlyForChanges) {
    ASSERT_EQ(MidSetDefNodeProf(), MID_OK);
    LocalObjectEntry* node = nullptr;
    ASSERT_EQ(MidFindLocalObject(0x0EF001, &node), MID_OK);
    // Property codes run from 0x80 to 0xFF, so 128 entries hold the longest possible list.
    std::uint8_t epcs[128], count = 0;
    ASSERT_EQ(MidGetAnnounceList(node, epcs, &count), MID_OK);
    EXPECT_EQ(Hex(epcs, count), "80d5");
    // Setting the same defaults again must not add marks: the count stays at 2, matching the two
    // codes listed above. The node pointer is used again afterwards, so the entry has to keep its
    // address.
    ASSERT_EQ(MidSetDefNodeProf(), MID_OK);
    EXPECT_EQ(node->announce_count, 2);
}

TEST_F(MidLocalObjectsTest, SetAndGetLocalProperties) {
    const std::uint8_t bad = 0x32;
    // No default setup is needed here, since the reset leaves the node profile in place. The
    // allowed values of 0x80 do not include 0x32, so the write is refused and reported.
    EXPECT_EQ(MidSetPropertyLocal(0x0EF001, 0x80, 1, &bad), MID_ERR);
    EXPECT_EQ(capture_.Printed(), "[MidSetPropertyLocal]0:Range check error! [veoj=0xEF001][epc=80]\n");
    // The last argument skips the range check, which is how a value that would be refused gets
    // stored.
    EXPECT_EQ(MidSetPropertyLocal(0x0EF001, 0x80, 1, &bad, 1), MID_OK);
    EXPECT_EQ(Get(0x0EF001, 0x80), "32");
    std::uint8_t size = 0, value[kMaxEdt];
    capture_.Clear();
    // The value is copied out before it is judged, so a caller can receive MID_ERR together with
    // the bytes.
    EXPECT_EQ(MidGetPropertyLocal(0x0EF001, 0x80, &size, value), MID_ERR);  // the check judges what is read
    EXPECT_EQ(Hex(value, size), "32");
    // Each code has its own cause: 0x81 is not in the node profile's table, a size of 0 is too
    // short, 0x027D01 is a known class without a local object, and two bytes are too many for
    // 0x80.
    EXPECT_EQ(MidSetPropertyLocal(0x0EF001, 0x81, 1, &bad), MID_ERR_NO_EPC);
    EXPECT_EQ(MidSetPropertyLocal(0x0EF001, 0x80, 0, &bad), MID_ERR_SIZE);
    EXPECT_EQ(MidSetPropertyLocal(0x027D01, 0x80, 1, &bad), MID_ERR_NO_OBJECT);
    const std::uint8_t two[2] = {0x30, 0x30};
    EXPECT_EQ(MidSetPropertyLocal(0x05FF01, 0x80, 2, two), MID_ERR_SIZE);
    // A clamped value is stored with its code.
    const std::uint8_t index[2] = {0xFF, 0xFF};
    EXPECT_EQ(MidSetPropertyLocal(0x05FF01, 0xC2, 2, index), MID_ERR);
}

// Every handling of a local object first finds the object and its table;
// each names itself and the code it was given when either is missing.
TEST_F(MidLocalObjectsTest, MissingObjectsAreNamedByTheirCaller) {
    const std::uint8_t one = 0x30;
    std::uint8_t size = 0, value[kMaxEdt];
    const std::uint8_t epc = 0x80;
    std::uint8_t frame[64];
    std::size_t length = sizeof frame;
    struct Case {
        // The calls are stored and run later, so each message can be captured by itself. They
        // refer to the locals above, which must stay in scope until the loop has finished.
        std::function<int()> call;
        int result;
        std::string printed;
    };
    // The digit after the bracket is 0 where the last argument is left out and 1 where 1 is
    // passed. Object codes print without leading zeros, so 0x027D01 appears as 0x27D01. The return
    // code is taken from the constant, so changing its value does not break the text.
    const std::vector<Case> cases = {
        {[&] { return MidSetPropertyLocal(0x027D01, 0x80, 1, &one); }, MID_ERR_NO_OBJECT,
         "[MidSetPropertyLocal]0:local object not find [eoj=0x27D01]\n"},
        {[&] { return MidGetPropertyLocal(0x027D01, 0x80, &size, value, 1); }, MID_ERR_NO_OBJECT,
         "[MidGetPropertyLocal]1:local object not find [eoj=0x27D01]\n"},
        {[&] { return MidSetPropertyLocal(0x0EF001, 0x81, 1, &one); }, MID_ERR_NO_EPC,
         "[MidSetPropertyLocal]0:anlz_tbl check error! [veoj=0xEF001][epc=81][ret=" + std::to_string(MID_ERR_NO_EPC) +
             "]\n"},
        {[&] { return MidCreateNotification(0x027D01, 0x05FF01, 0x73, &epc, 1, 1, frame, &length); }, MID_ERR_NO_OBJECT,
         "[MidCreateNotification]:local object not find [eoj=0x27D01]\n"},
    };
    for (const Case& c : cases) {
        capture_.Clear();
        EXPECT_EQ(c.call(), c.result) << c.printed;
        EXPECT_EQ(capture_.Printed(), c.printed);
    }
}

TEST_F(MidLocalObjectsTest, InstanceListsInPages) {
    PropertyImage images[3] = {};
    LocalObjectEntry table[] = {
        {0x0EF001, &images[0], nullptr, 1, 0, {}},
        {0x05FF01, &images[1], nullptr, 1, 0, {}},
        {0x027D01, &images[2], nullptr, 1, 0, {}},
    };
    ASSERT_EQ(MidSetLocalObject(table, 3), MID_OK);
    // The entries are updated in the array that was passed in, not just in a copy, so the new mark
    // can be read here.
    EXPECT_EQ(table[0].announce_count, 1);
    std::uint8_t out[255];
    // size is the room going in and the bytes used coming out, so it has to be set again before
    // each call. A page needs one count byte and at least one 3-byte object code, which makes 3
    // too small and 4 the minimum.
    std::size_t size = 3, start = 0;
    int more = 0;
    EXPECT_EQ(MidGetInstanceList(out, &size, &start, &more, 0xD5), MID_ERR);
    size = 4;
    ASSERT_EQ(MidGetInstanceList(out, &size, &start, &more, 0xD6), MID_OK);
    EXPECT_EQ(Hex(out, size), "0205ff01");  // 0xD6 counts all of them
    EXPECT_EQ(more, 1);
    // start is the table index to go on from. The node at index 0 is skipped and the controller at
    // index 1 filled the page, so the next page begins at 2.
    EXPECT_EQ(start, 2u);
    size = 255;
    ASSERT_EQ(MidGetInstanceList(out, &size, &start, &more, 0xD5), MID_OK);
    // Here the count covers just this page: 01 for the single object left, where the call for 0xD6
    // reported 02 with one object in it.
    EXPECT_EQ(Hex(out, size), "01027d01");
    EXPECT_EQ(more, 0);
    std::uint8_t classes[17], class_size = 0;
    ASSERT_EQ(MidGetClassList(out, &class_size), MID_OK);
    // Two classes of two bytes each, without the node; the class count below does include it and
    // gives 3.
    EXPECT_EQ(Hex(out, class_size), "0205ff027d");
    ASSERT_EQ(MidGetClassCount(classes, &class_size), MID_OK);
    EXPECT_EQ(Hex(classes, class_size), "0003");
}

TEST_F(MidLocalObjectsTest, ServingSide) {
    ASSERT_EQ(MidSetDefNodeProf(), MID_OK);
    ASSERT_EQ(MidSetDefDevObj(0), MID_OK);
    struct Case {
        const char* request;
        const char* response;
        // MID_OK means the request was handled, even when the answer reports a refusal. The error
        // codes belong to frames that get no answer at all.
        int result;
    };
    // A response swaps source and destination and keeps the TID. One property that fails turns the
    // ESV of the whole frame into its failure form, while the others are still carried out: in the
    // second case 0x80 comes back empty but 0x88 still gives 42. A request to instance 0 is
    // answered by instance 1. An accepted write is confirmed with PDC 0, a refused one returns its
    // value.
    static const Case kCases[] = {
        // Get: values, or PDC 0 and Get_SNA for what cannot be read (a PDC in the request).
        {"1081 0007 05ff01 0ef001 62 02 80 00 d6 00", "1081 0007 0ef001 05ff01 72 02 8001 30 d604 0105ff01", MID_OK},
        {"1081 0007 05ff01 05ff01 62 02 80 02 3030 88 00", "1081 0007 05ff01 05ff01 52 02 8000 8801 42", MID_OK},
        {"1081 0007 05ff01 05ff00 62 01 c5 00", "1081 0007 05ff01 05ff01 72 01 c500", MID_OK},
        // SetC with a write the host accepts (no host callback: accepted), and one of a read-only EPC.
        {"1081 0008 05ff01 05ff01 61 01 80 01 31", "1081 0008 05ff01 05ff01 71 01 8000", MID_OK},
        {"1081 0008 05ff01 05ff01 61 01 88 01 41", "1081 0008 05ff01 05ff01 51 01 8801 41", MID_OK},
        // SetI: silent on success, SetI_SNA echoing the value on failure.
        {"1081 0009 05ff01 05ff01 60 01 80 01 31", "", MID_OK},
        {"1081 0009 05ff01 05ff01 60 01 88 01 41", "1081 0009 05ff01 05ff01 50 01 8801 41", MID_OK},
        // INF_REQ of the instance list, INFC acknowledged, SetGet.
        {"1081 000a 05ff01 0ef001 63 01 d5 00", "1081 000a 0ef001 05ff01 73 01 d504 0105ff01", MID_OK},
        {"1081 000b 05ff01 0ef001 74 01 80 01 30", "1081 000b 0ef001 05ff01 7a 01 8000", MID_OK},
        {"1081 000c 05ff01 05ff01 6e 01 80 01 30 01 88 00", "1081 000c 05ff01 05ff01 7e 01 8000 01 8801 42", MID_OK},
        // Malformed requests.
        {"1081 000d 05ff01 05ff01 62 01 80 02 30", "", MID_ERR_SIZE},      // last EDT one byte short
        {"1081 000d 05ff01 05ff01 62 01 80 00 00", "", MID_ERR_SIZE},      // trailing byte
        {"1081 000d 05ff01 05ff01 62 00", "", MID_ERR_SIZE},               // OPC 0
        {"1081 000d 05ff01 05ff01 62 ff 80 00", "", MID_ERR_SIZE},         // OPC 255
        {"1081 000d 05ff01 05ff01 6e 01 80 01 30 00", "", MID_ERR_SIZE},   // OPCGet 0
        {"1081 000d 05ff01 05ff01 65 01 80 00", "", MID_ERR_ESV},
        {"1082 000d 05ff01 05ff01 62 01 80 00", "", MID_ERR_ESV},
        {"1081 000d 05ff01 027d01 62 01 80 00", "", MID_ERR_NO_OBJECT},
        {"1081 000d 05ff01 05ff", "", MID_ERR_SIZE},
    };
    for (const Case& c : kCases) {
        int result = -1;
        EXPECT_EQ(Serve(c.request, 2048, &result), Hex(Bytes(c.response))) << c.request;
        EXPECT_EQ(result, c.result) << c.request;
    }
    capture_.Clear();
    int result = -1;
    Serve("1081 000d 05ff01 05ff01 62 01 80 02 30", 2048, &result);
    // The frame has 15 bytes, 12 plus 80 02 30, but a PDC of 2 would need 16.
    EXPECT_EQ(capture_.Printed(), "[MidParseEdata]: size too short esv(62) size(15) opc(1)\n");
    // A response buffer too small for the next property: not possible.
    EXPECT_EQ(Serve("1081 0007 05ff01 05ff01 62 02 80 00 88 00", 15),
              Hex(Bytes("1081 0007 05ff01 05ff01 52 01 8001 30")));
}

TEST_F(MidLocalObjectsTest, WritesReachTheHostCallback) {
    // The lambda below captures nothing, so the record must be static to be reachable. It then
    // survives the test and has to be emptied for a repeated run.
    static std::vector<std::string> calls;
    calls.clear();
    MidSetDefaultWriteCallback([](std::uint32_t deoj, std::uint8_t epc, const std::uint8_t* value, std::size_t size,
                                  int mode) {
        calls.push_back(std::to_string(mode) + ":" + std::to_string(deoj) + ":" + std::to_string(epc) + ":" +
                        (value ? Hex(value, size) : "-"));
        // Any result other than 0 refuses the write; 0xC2 is picked so that one request contains
        // both outcomes.
        return epc == 0xC2 ? 1 : 0;
    });
    ASSERT_EQ(MidSetDefDevObj(0x05FF01), MID_OK);
    // The refused value goes back in wire order, 0102, although the callback was given it as 0201.
    EXPECT_EQ(Serve("1081 0001 05ff01 05ff01 61 02 80 01 31 c2 02 0102"),
              Hex(Bytes("1081 0001 05ff01 05ff01 51 02 8000 c202 0102")));
    // The accepted write of 31 did not change the local object, which still answers 30. Keeping
    // the new value is left to the host.
    EXPECT_EQ(Serve("1081 0002 05ff01 05ff01 62 01 80 00"), Hex(Bytes("1081 0002 05ff01 05ff01 72 01 8001 30")));
    // The count is asserted first because the lines after it index the record.
    ASSERT_EQ(calls.size(), 3u);
    // Mode 2 is a write and mode 1 a read, which carries no value. 392961 is 0x05FF01 in decimal.
    EXPECT_EQ(calls[0], "2:392961:128:31");
    EXPECT_EQ(calls[1], "2:392961:194:0201");  // host form: least significant byte first
    EXPECT_EQ(calls[2], "1:392961:128:-");
}

TEST_F(MidLocalObjectsTest, Notifications) {
    ASSERT_EQ(MidSetDefDevObj(0), MID_OK);
    const std::uint8_t epcs[] = {0x80};
    std::uint8_t frame[64];
    // Exactly enough for 12 bytes and the property 80 01 30.
    std::size_t length = 15;
    ASSERT_EQ(MidCreateNotification(0x05FF01, 0x0EF001, ESV_INF, epcs, 1, 0x0102, frame, &length), MID_OK);
    EXPECT_EQ(Hex(frame, length), Hex(Bytes("1081 0102 05ff01 0ef001 73 01 80 01 30")));
    // The previous call replaced the length with what it used, so the room is stated again. One
    // byte too few drops the property and reports the 15 bytes it needed, but a frame with OPC 0
    // is still built.
    length = 14;
    ASSERT_EQ(MidCreateNotification(0x05FF01, 0x0EF001, ESV_INF, epcs, 1, 0x0102, frame, &length), MID_OK);
    EXPECT_EQ(Hex(frame, length), Hex(Bytes("1081 0102 05ff01 0ef001 73 00")));
    EXPECT_NE(capture_.Printed().find("[MidCreateNotification]:send buf size over [max_size=14]<[size=15]\n"),
              std::string::npos);
    ASSERT_EQ(MidSetDefNodeProf(), MID_OK);
    // 0x10 is no property of the node profile, so it is left out and OPC is 1.
    const std::uint8_t list[] = {0xD5, 0x10};
    length = 64;
    ASSERT_EQ(MidCreateNotification(0x0EF001, 0x0EF001, ESV_INF, list, 2, 1, frame, &length), MID_OK);
    EXPECT_EQ(Hex(frame, length), Hex(Bytes("1081 0001 0ef001 0ef001 73 01 d504 0105ff01")));
    EXPECT_EQ(MidCreateNotification(0, 0x0EF001, ESV_INF, list, 2, 1, frame, &length), MID_ERR);
}

}  // namespace
}  // namespace orvf
