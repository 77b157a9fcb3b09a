// The records of the output-control daemon byte by byte: what the logger
// writes, answered by the simulated daemon (whose own code reads and writes
// them), read back by the logger; fields at odd offsets, texts cut with their
// NUL, and bytes that never arrived.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PvocdSimulator.h"
#include "control/OutputControlMessage.h"

namespace orvf {
namespace {

using Sim = pvocd_sim::PvocdSimulator;
using Message = OutputControlMessage;
using Bytes = std::vector<std::uint8_t>;

Sim::Options NoFiles() { return Sim::Options(); }

TEST(OutputControlRecordTest, EveryRequestAndItsReply) {
    Sim simulator(NoFiles());
    simulator.SetResult(-2, 77, "busy");
    struct Case {
        const char* name;
        Bytes request;
        std::size_t size;
        std::size_t reply_size;
    };
    const std::vector<Case> cases = {
        {"schedule update", Message::HeaderRequest(2), 8, 144},
        {"plant id", Message::CheckPlantIdRequest("OC-1", "https://s"), 291, 144},
        {"fixed schedule", Message::UpdateFixedScheduleRequest("/f.csv", true), 265, 171},
        {"setting change", Message::HeaderRequest(5), 8, 144},
        {"current target", Message::TargetPowerRequest(6, 250.0), 16, 167},
        {"next target", Message::TargetPowerRequest(7, 250.0), 16, 167},
        {"log flush", Message::HeaderRequest(8), 8, 144},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.request.size(), c.size);
        EXPECT_EQ(Sim::GetInt32(c.request, 0), static_cast<int>(c.size));
        const Bytes reply = simulator.Answer(c.request);
        ASSERT_EQ(reply.size(), c.reply_size);
        const std::int32_t type = Message::ReadType(reply.data(), reply.size());
        EXPECT_EQ(type, Sim::GetInt32(c.request, 4));
        EXPECT_EQ(Message::ReplySize(type), c.reply_size);
        if (c.reply_size == 144) {
            const auto record = Message::DecodeResult(reply.data(), reply.size());
            EXPECT_EQ(record.size, 144);
            EXPECT_EQ(record.result, -2);
            EXPECT_EQ(record.code, 77);
            EXPECT_EQ(record.message, "busy");
        } else if (c.reply_size == 171) {
            const auto record = Message::DecodeFixedSchedule(reply.data(), reply.size());
            EXPECT_EQ(record.result, -2);
            EXPECT_EQ(record.code, 77);
            EXPECT_EQ(record.message, "busy");
            EXPECT_EQ(record.plant_id, "");
        } else {
            // No schedule: no limit needed, the power of 100 %.
            const auto record = Message::DecodeTarget(reply.data(), reply.size());
            EXPECT_EQ(record.power, 250.0);
            EXPECT_EQ(record.time, "");
            EXPECT_EQ(record.status, 11);
            EXPECT_EQ(record.detail, "no schedule");
        }
    }
    // The logger's reply to an announcement.
    const Bytes announced = Message::SendScheduleReply(1, 4);
    EXPECT_EQ(announced.size(), 12u);
    EXPECT_EQ(Sim::GetInt32(announced, 0), 12);
    EXPECT_EQ(Sim::GetInt32(announced, 4), 1);
    EXPECT_EQ(Sim::GetInt32(announced, 8), 4);
}

TEST(OutputControlRecordTest, TextsCutWithTheirNul) {
    const Bytes request = Message::CheckPlantIdRequest("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", std::string(255, 'u'));
    EXPECT_EQ(Sim::GetText(request, 8, 27), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(request[34], 0);
    EXPECT_EQ(request[289], 'u');
    EXPECT_EQ(request[290], 0);
    const Bytes fixed = Message::UpdateFixedScheduleRequest(std::string(400, 'p'), false);
    EXPECT_EQ(Sim::GetText(fixed, 8, 256), std::string(255, 'p'));
    EXPECT_EQ(fixed[263], 0);
    EXPECT_EQ(fixed[264], 0);
    const Bytes target = Message::TargetPowerRequest(7, -0.125);
    EXPECT_EQ(Sim::GetDouble(target, 8), -0.125);
}

// Fields at odd offsets, little-endian, and bytes that never came as 0.
TEST(OutputControlRecordTest, DecodingWhatArrived) {
    Bytes full(167, 0);
    OutputControlMessage::WriteInt32(full, 0, 167);
    OutputControlMessage::WriteInt32(full, 4, 7);
    OutputControlMessage::WriteDouble(full, 8, -12.5);
    OutputControlMessage::WriteText(full, 16, 15, "20240501103000");
    OutputControlMessage::WriteInt32(full, 31, 0x01020304);
    OutputControlMessage::WriteInt32(full, 35, -1);
    OutputControlMessage::WriteText(full, 39, 128, std::string(200, 'd'));
    EXPECT_EQ(full[31], 0x04);
    EXPECT_EQ(full[34], 0x01);
    auto record = OutputControlMessage::DecodeTarget(full.data(), full.size());
    EXPECT_EQ(record.power, -12.5);
    EXPECT_EQ(record.time, "20240501103000");
    EXPECT_EQ(record.status, 0x01020304);
    EXPECT_EQ(record.reserved, -1);
    EXPECT_EQ(record.detail, std::string(127, 'd'));

    // Cut inside the status: the missing bytes are 0; the texts end where
    // the bytes end.
    record = OutputControlMessage::DecodeTarget(full.data(), 33);
    EXPECT_EQ(record.status, 0x0304);
    EXPECT_EQ(record.detail, "");
    record = OutputControlMessage::DecodeTarget(full.data(), 20);
    EXPECT_EQ(record.time, "2024");
    EXPECT_EQ(record.status, 0);
    // A text field without its NUL is read to the end of the field only.
    Bytes no_nul(171, 'x');
    const auto fixed = OutputControlMessage::DecodeFixedSchedule(no_nul.data(), no_nul.size());
    EXPECT_EQ(fixed.plant_id, std::string(27, 'x'));
    EXPECT_EQ(fixed.message, std::string(128, 'x'));
    EXPECT_EQ(OutputControlMessage::ReadType(nullptr, 0), 0);
    EXPECT_EQ(OutputControlMessage::ReplySize(9), 0u);
}

}  // namespace
}  // namespace orvf
