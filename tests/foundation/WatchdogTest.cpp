#include "foundation/Watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "foundation/FileUtil.h"
#include "support/FoundationSettingsChange.h"
#include "support/LogCapture.h"
#include "support/RecordingProcessRunner.h"
#include "support/TestRoot.h"
#include "support/WaitFor.h"

namespace orvf {
namespace {

using std::chrono::milliseconds;
using SteadyTime = std::chrono::steady_clock::time_point;

class WatchdogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Remember when each touch came.
        runner_->SetHandler([this](const std::vector<std::string>&) {
            std::lock_guard<std::mutex> lock(mutex_);
            touch_times_.push_back(std::chrono::steady_clock::now());
            return RecordingProcessRunner::Exited(0);
        });
    }

    static void SetPath(const std::string& path) {
        ChangeFoundationSettings([&path](FoundationSettings::Values& v) { v.watchdog_file_path = path; });
    }
    static void SetInterval(std::int32_t seconds) {
        ChangeFoundationSettings([seconds](FoundationSettings::Values& v) { v.watchdog_file_update_interval = seconds; });
    }
    bool WaitForTouches(std::size_t count, milliseconds timeout) {
        return WaitFor([&] { return runner_->CallCount() >= count; }, timeout);
    }
    // The runner counts a call before its handler notes the time.
    SteadyTime TouchTime(std::size_t index) {
        (void)WaitFor(
            [&] {
                std::lock_guard<std::mutex> lock(mutex_);
                return touch_times_.size() > index;
            },
            milliseconds(10000));
        std::lock_guard<std::mutex> lock(mutex_);
        return touch_times_.at(index);
    }

    TestRoot root_;
    ScopedRecordingProcessRunner runner_;
    std::mutex mutex_;
    std::vector<SteadyTime> touch_times_;
};

TEST_F(WatchdogTest, FirstTouchComesSoonWithThePathAsOneArgument) {
    const std::string logical = "/mnt/sys tem/\"wd\" it's; ls/orvl";
    SetPath(logical);
    Watchdog watchdog;
    const SteadyTime start = std::chrono::steady_clock::now();
    watchdog.Start();
    // The file's folder exists before the first touch.
    EXPECT_TRUE(root_.Exists("/mnt/sys tem/\"wd\" it's; ls"));

    ASSERT_TRUE(WaitForTouches(1, milliseconds(10000)));
    const auto delay = std::chrono::duration_cast<milliseconds>(TouchTime(0) - start);
    // After about 100 ms, not after the 30 s interval (generous bound for a
    // loaded machine).
    EXPECT_GE(delay.count(), 90);
    EXPECT_LT(delay.count(), 10000);
    const auto calls = runner_->Calls();
    EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"/usr/bin/touch", "--", root_.PathOf(logical)}));
    EXPECT_EQ(calls[0].timeout, std::chrono::seconds(5));
}

TEST_F(WatchdogTest, TouchesEveryIntervalEvenAfterStopOrAFailedTouch) {
    SetInterval(1);
    runner_->QueueResult(RecordingProcessRunner::Exited(1));  // the first touch fails
    Watchdog watchdog;
    watchdog.Start();
    ASSERT_TRUE(WaitForTouches(1, milliseconds(10000)));
    // Stop does not stop it, and a new path is used at the next touch.
    watchdog.Stop();
    SetPath("/mnt/other/orvl");
    const SteadyTime first = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitForTouches(2, milliseconds(10000)));
    const auto gap = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - first);
    EXPECT_GE(gap.count(), 700);
    EXPECT_EQ(runner_->Calls()[1].argv,
              (std::vector<std::string>{"/usr/bin/touch", "--", root_.PathOf("/mnt/other/orvl")}));
}

// A path that reads like an option (a relative setting is taken as it is)
// still reaches touch as the file to touch.
TEST_F(WatchdogTest, PathThatLooksLikeAnOptionIsNeverOne) {
    struct Case {
        std::string setting;
    };
    const std::vector<Case> cases = {{"-r"}, {"--help"}, {"-"}, {"--"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        runner_->Clear();
        SetPath(c.setting);
        {
            Watchdog watchdog;
            watchdog.Start();
            ASSERT_TRUE(WaitForTouches(1, milliseconds(2000)));
        }
        EXPECT_EQ(runner_->Calls()[0].argv, (std::vector<std::string>{"/usr/bin/touch", "--", c.setting}));
    }
}

TEST_F(WatchdogTest, StartTwiceRunsOneTimer) {
    Watchdog watchdog;
    watchdog.Start();
    watchdog.Start();
    ASSERT_TRUE(WaitForTouches(1, milliseconds(10000)));
    // A second timer would have touched at about the same time.
    EXPECT_FALSE(WaitForTouches(2, milliseconds(400)));
}

TEST_F(WatchdogTest, DestroyingAStartedWatchdogStopsItsTimer) {
    SetInterval(0);  // means the default 30 s
    {
        Watchdog watchdog;
        watchdog.Start();
        ASSERT_TRUE(WaitForTouches(1, milliseconds(10000)));
    }
    EXPECT_EQ(runner_->CallCount(), 1u);
}

TEST_F(WatchdogTest, MessagesOfStartTouchAndStopFile) {
    SetInterval(0);  // means the default 30 s
    LogCapture capture;
    runner_->QueueResult(RecordingProcessRunner::Exited(1));
    const std::string path = root_.PathOf("/mnt/system/check/orvl");
    const std::string stop_file = root_.PathOf("/tmp/watchdog_stop");
    {
        Watchdog watchdog;
        watchdog.Start();
        watchdog.Start();
        ASSERT_TRUE(WaitForTouches(1, milliseconds(10000)));
        EXPECT_TRUE(watchdog.StopProhibitedWatchdog());
        watchdog.DeleteStopFile();
    }
    const std::string log = capture.Finish();
    const std::string command = "/usr/bin/touch \"" + path + "\"";
    struct Case {
        std::string line;
        std::size_t count;
    };
    const std::vector<Case> cases = {
        {"[V] Wdog Set Wdog interval [30000] file path[" + path + "]", 1},
        {"[I] Wdog command:" + command, 1},
        {"[V] Wdog status [1] [" + command + "]", 1},
        {"[V] Wdog create file:" + stop_file, 1},
        {"[V] Wdog del file:" + stop_file, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(LogCapture::Count(log, c.line), c.count) << c.line << "\n" << log;
}

TEST_F(WatchdogTest, StopFileIsCreatedEmptyAndDeleted) {
    const std::string stop_file = root_.PathOf("/tmp/watchdog_stop");
    ASSERT_EQ(FileUtil::GetWatchdogStopFilePath(), stop_file);
    Watchdog watchdog;
    watchdog.DeleteStopFile();  // nothing there: nothing happens
    EXPECT_TRUE(watchdog.StopProhibitedWatchdog());
    EXPECT_TRUE(root_.Exists(stop_file));
    root_.WriteFile(stop_file, "old content");
    EXPECT_TRUE(watchdog.StopProhibitedWatchdog());
    EXPECT_EQ(root_.ReadFile(stop_file), "");
    watchdog.DeleteStopFile();
    EXPECT_FALSE(root_.Exists(stop_file));
    EXPECT_EQ(runner_->CallCount(), 0u);
}

TEST_F(WatchdogTest, StopFileThatCannotBeCreated) {
    // The stop file's folder is a plain file.
    root_.WriteFile("/tmp", "");
    Watchdog watchdog;
    EXPECT_FALSE(watchdog.StopProhibitedWatchdog());
}

}  // namespace
}  // namespace orvf
