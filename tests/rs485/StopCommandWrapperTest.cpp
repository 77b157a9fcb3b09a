// The stop commands stored in the simulated board by the two wrappers: the
// same frame in all five slots of the port with the library's trigger, the
// contact trigger from the UPR contact setting, the analog trigger from the
// analog control, the failures, and the clear.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SimulatedBoard.h"
#include "rs485/AngifWrapper.h"
#include "rs485/CtifWrapper.h"
#include "settings/LoggerSettingXmlManager.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

using orvf_board_sim::SimulatedBoard;
using Library = BoardInterface::Library;
using Frame = std::vector<std::uint8_t>;
using Slots = std::array<Frame, SimulatedBoard::kSlotCount>;

// A PCS stop query without its length prefix.
const Frame kStop = {0x01, 0x06, 0x00, 0x10, 0x00, 0x00, 0x88, 0x0F};

Slots AllSlots(const Frame& frame) {
    Slots slots;
    slots.fill(frame);
    return slots;
}

class StopCommandWrapperTest : public ::testing::Test {
protected:
    TestRoot root_;
    std::shared_ptr<SimulatedBoard> board_ = std::make_shared<SimulatedBoard>();
};

TEST_F(StopCommandWrapperTest, TheContactTriggerFollowsTheUprContactSetting) {
    const struct {
        const char* setting;
        std::int32_t trigger;
    } cases[] = {{"1", 1}, {"2", 2}, {"3", 4}, {"4", 8}, {"0", 8}, {"8", 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        LoggerSettingXmlManager::GetInstance()->SetValue("UPRInputContactNumber", c.setting);
        CtifWrapper wrapper(board_);
        ASSERT_TRUE(wrapper.SetFpgaCommand(3, kStop.data(), static_cast<int>(kStop.size())));
        EXPECT_EQ(board_->StoredFrames(Library::kContact, 3), AllSlots(kStop));
        EXPECT_EQ(board_->Trigger(Library::kContact), c.trigger);
    }
}

// The last store per port wins; the clear empties every port of that
// library only.
TEST_F(StopCommandWrapperTest, AStoreReplacesThePortAndAClearEmptiesTheLibrary) {
    CtifWrapper contact(board_, 4);
    AngifWrapper analog(board_, [] { return std::optional<std::int32_t>(1234); });
    const Frame other = {0x02, 0x06, 0x00, 0x10, 0x00, 0x00};
    ASSERT_TRUE(contact.SetFpgaCommand(1, kStop.data(), static_cast<int>(kStop.size())));
    ASSERT_TRUE(contact.SetFpgaCommand(1, other.data(), static_cast<int>(other.size())));
    ASSERT_TRUE(contact.SetFpgaCommand(2, kStop.data(), static_cast<int>(kStop.size())));
    ASSERT_TRUE(analog.SetFpgaCommand(1, kStop.data(), static_cast<int>(kStop.size())));
    EXPECT_EQ(board_->StoredFrames(Library::kContact, 1), AllSlots(other));
    EXPECT_EQ(board_->StoredFrames(Library::kAnalog, 1), AllSlots(kStop));
    EXPECT_EQ(board_->Trigger(Library::kAnalog), 1234);

    // The board sends the analog library's frames when the level falls
    // below its trigger (a reverse power).
    board_->SetAnalogValue(1234);
    EXPECT_TRUE(board_->SentFrames().empty());
    board_->SetAnalogValue(1233);
    EXPECT_EQ(board_->SentFrames(), std::vector<Frame>(SimulatedBoard::kSlotCount, kStop));

    ASSERT_TRUE(contact.ClearFpgaCommand());
    EXPECT_EQ(board_->StoredFrames(Library::kContact, 1), Slots{});
    EXPECT_EQ(board_->StoredFrames(Library::kContact, 2), Slots{});
    EXPECT_EQ(board_->StoredFrames(Library::kAnalog, 1), AllSlots(kStop));
}

// Each failure is false with its E line and no retry; what was written
// before it stays, the trigger is not set after it.
TEST_F(StopCommandWrapperTest, AFailureStopsTheStoreWhereItHappened) {
    const struct {
        const char* name;
        SimulatedBoard::Call call;
        int skip;
        bool analog;
        const char* line;
        int slots_written;
    } cases[] = {
        {"reset", SimulatedBoard::Call::kResetPort, 0, false, "[C2] ctif_485_port_reset_stop_cmd NG. ret:-5", -1},
        {"slot 3", SimulatedBoard::Call::kSetUnicast, 2, false, "[C2] ctif_485_set_unicast NG. cnt:3 ret:-5", 2},
        {"trigger", SimulatedBoard::Call::kSetTrigger, 0, false, "[C2] ctif_485_set_trigger NG. no:8 ret:-5", 5},
        {"analog slot 1", SimulatedBoard::Call::kSetUnicast, 0, true, "[C2] angif_485_set_unicast NG. cnt:1 ret:-5", 0},
        {"analog trigger", SimulatedBoard::Call::kSetTrigger, 0, true, "[C2] angif_485_set_trigger NG. no:-7 ret:-5",
         5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        board_ = std::make_shared<SimulatedBoard>();
        const Frame old = {0xAA};
        CtifWrapper contact(board_, 0);
        AngifWrapper analog(board_, [] { return std::optional<std::int32_t>(-7); });
        const Library library = c.analog ? Library::kAnalog : Library::kContact;
        ASSERT_EQ(board_->SetUnicast(library, 2, 1, 1, old.data()), 0);
        board_->FailNext(c.call, 1, SimulatedBoard::kInjectedError, c.skip);
        LogCapture capture;
        const bool stored = c.analog ? analog.SetFpgaCommand(2, kStop.data(), static_cast<int>(kStop.size()))
                                     : contact.SetFpgaCommand(2, kStop.data(), static_cast<int>(kStop.size()));
        EXPECT_FALSE(stored);
        EXPECT_EQ(LogCapture::Count(capture.Finish(), c.line), 1u);
        Slots expected;
        if (c.slots_written < 0) {
            expected[0] = old;
        } else {
            for (int slot = 0; slot < c.slots_written; ++slot) expected[slot] = kStop;
        }
        EXPECT_EQ(board_->StoredFrames(library, 2), expected);
        EXPECT_FALSE(board_->Trigger(library).has_value());
    }
}

TEST_F(StopCommandWrapperTest, WithoutAnAnalogControlThePortIsOnlyReset) {
    AngifWrapper analog(board_, [] { return std::optional<std::int32_t>(); });
    const Frame old = {0xAA};
    ASSERT_EQ(board_->SetUnicast(Library::kAnalog, 1, 1, 1, old.data()), 0);
    LogCapture capture;
    EXPECT_FALSE(analog.SetFpgaCommand(1, kStop.data(), static_cast<int>(kStop.size())));
    EXPECT_EQ(LogCapture::Count(capture.Finish(), "[C1] sc ang no object."), 1u);
    EXPECT_EQ(board_->StoredFrames(Library::kAnalog, 1), Slots{});
}

}  // namespace
}  // namespace orvf
