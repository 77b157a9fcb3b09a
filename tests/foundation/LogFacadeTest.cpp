/*
 * Drives five log facades end to end: a test adjusts the settings, opens the logs with Init,
 * writes through static calls, closes them and then compares the files and the captured stdout
 * echo. The facades are process-wide state, so the fixture closes them after each test. It also
 * freezes the clock, which lets whole lines be compared as text. A written line is sure to be in
 * its file only after Close or after a requested flush has been carried out, so tests either close
 * before reading or poll with WaitFor.
 */
#include "foundation/ErrorRateLog.h"
#include "foundation/LoggerAnalogLog.h"
#include "foundation/LoggerLog.h"
#include "foundation/OutputScheduleLog.h"
#include "foundation/RawDataLog.h"

#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/TimeStamp.h"
#include "support/FoundationSettingsChange.h"
#include "support/TestRoot.h"
#include "support/WaitFor.h"

#include <Poco/DateTime.h>
#include <Poco/File.h>
#include <gtest/gtest.h>

#include "support/StdoutCapture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orvf {
namespace {

// The last character of every line (the tests write each letter as its message).
std::string LastLetters(const std::string& text) {
    std::string letters;
    // Needs at least one character in each line: for an empty one size() - 1 wraps around and
    // substr throws.
    for (const std::string& line : SplitLines(text)) letters += line.substr(line.size() - 1);
    return letters;
}

// Also runs on logs that were never opened or are already closed, since TearDown repeats it after
// tests that close for themselves. Close has to accept both.
void CloseAll() {
    LoggerLog::Close();
    RawDataLog::Close();
    LoggerAnalogLog::Close();
    ErrorRateLog::Close();
    OutputScheduleLog::Close();
}

// Each Init here has its Close in CloseAll. A log added to one must be added to the other, or it
// stays open into the next test.
void InitAll() {
    LoggerLog::Init();
    RawDataLog::Init();
    LoggerAnalogLog::Init();
    ErrorRateLog::Init();
    OutputScheduleLog::Init();
}

class LogFacadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The last two arguments are 123 milliseconds and 456 microseconds. Files with
        // milliseconds print .123 and drop the rest; the others cut the time at whole seconds.
        Clock::Set(Poco::DateTime(2024, 3, 5, 6, 7, 8, 123, 456).timestamp());
        // Lies outside the log directory, because one test deletes that directory and puts a plain
        // file in its place while the capture is running.
        capture_path_ = root_.Path() + "/stdout.txt";
    }
    void TearDown() override {
        // Closing comes before the clock is reset and before root_ is destroyed, so anything still
        // written at this point has the frozen time and the test's directory.
        CloseAll();
        Clock::Reset();
    }


    std::string LogDir() const { return FileUtil::GetInstance()->GetLogDirPath(); }
    std::string LogFile(const std::string& name) const { return LogDir() + "/" + name; }
    std::string SchedulePath() const { return FileUtil::GetInstance()->GetOutputScheduleLogPath(); }
    std::string Read(const std::string& path) const { return root_.ReadFile(path); }
    std::string Captured() const { return root_.ReadFile(capture_path_); }

    TestRoot root_;
    std::string capture_path_;
};

TEST_F(LogFacadeTest, LogLevelMappingAndInfoLog) {
    struct Case {
        std::string log_level;
        std::string enable_info;
        std::string main;      // letters in Logger.log
        std::string info;      // letters in InfoLogger.log; "-" when it must not exist
        std::string analog;    // letters in LoggerAnalog.log (unmapped)
        std::string schedule;  // letters in the output-schedule log (unmapped)
    };
    const std::vector<Case> cases = {
        {"0", "1", "VDIWEF", "IWEF", "VDIWEF", "VDIWEF"},
        {"1", "1", "DIWEF", "IWEF", "DIWEF", "DIWEF"},
        {"2", "1", "", "IWEF", "IWEF", "IWEF"},
        {"4", "0", "", "-", "EF", "EF"},
        {"1", "0", "DIWEF", "-", "DIWEF", "DIWEF"},
        // Out of 0..6: refused by the unmapped outputs, which keep 1.
        {"-1", "1", "DIWEF", "IWEF", "DIWEF", "DIWEF"},
        {"7", "1", "", "IWEF", "DIWEF", "DIWEF"},
    };
    const std::vector<std::string> letters = {"V", "D", "I", "W", "E", "F"};
    for (const Case& c : cases) {
        SCOPED_TRACE("LogLevel " + c.log_level + " EnableInfoLog " + c.enable_info);
        // Without this, the InfoLogger.log of an earlier case would still be there when a "-" case
        // checks that none exists.
        RemoveTree(LogDir());
        ChangeFoundationSettings([&c](FoundationSettings::Values& v) {
            v.log_level = std::stoi(c.log_level);
            v.enable_info_log = std::stoi(c.enable_info) > 0;
        });
        StdoutCapture capture(capture_path_);
        InitAll();
        using Call = void (*)(const std::string&, const std::string&);
        // The three call tables and letters are read with the same index, 0 for Verbose up to 5
        // for Fatal, so all four must keep the same order.
        const Call main_calls[] = {LoggerLog::Verbose, LoggerLog::Debug, LoggerLog::Info,
                                   LoggerLog::Warning, LoggerLog::Error, LoggerLog::Fatal};
        const Call analog_calls[] = {LoggerAnalogLog::Verbose, LoggerAnalogLog::Debug, LoggerAnalogLog::Info,
                                     LoggerAnalogLog::Warning, LoggerAnalogLog::Error, LoggerAnalogLog::Fatal};
        const Call schedule_calls[] = {OutputScheduleLog::Verbose, OutputScheduleLog::Debug,
                                       OutputScheduleLog::Info,    OutputScheduleLog::Warning,
                                       OutputScheduleLog::Error,   OutputScheduleLog::Fatal};
        for (int level = 0; level < 6; ++level) {
            main_calls[level]("T", letters[level]);
            analog_calls[level]("T", letters[level]);
            schedule_calls[level]("T", letters[level]);
        }
        // Closing first lets lines echoed during shutdown still reach the capture. Restoring
        // before the checks keeps gtest's failure messages on the real stdout.
        CloseAll();
        capture.Restore();
        EXPECT_EQ(LastLetters(Read(LogFile("Logger.log"))), c.main);
        if (c.info == "-") {
            EXPECT_FALSE(root_.Exists(LogFile("InfoLogger.log")));
        } else {
            EXPECT_EQ(LastLetters(Read(LogFile("InfoLogger.log"))), c.info);
        }
        EXPECT_EQ(LastLetters(Read(LogFile("LoggerAnalog.log"))), c.analog);
        EXPECT_EQ(LastLetters(Read(SchedulePath())), c.schedule);
    }
}

// Runs on the default settings, under which one LoggerLog::Info call gives a line in both
// Logger.log and InfoLogger.log. The output schedule differs from the other files in stamping
// whole seconds.
TEST_F(LogFacadeTest, LineFormatsOfTheFiles) {
    StdoutCapture capture(capture_path_);
    InitAll();
    LoggerLog::Info("LMgr", "main");
    LoggerAnalogLog::Debug("SCAn", "analog");
    OutputScheduleLog::Info("OCMgr", "schedule");
    CloseAll();
    capture.Restore();
    EXPECT_EQ(Read(LogFile("Logger.log")), "[2024-03-05 06:07:08.123 UTC] [I] LMgr main\n");
    EXPECT_EQ(Read(LogFile("InfoLogger.log")), "[2024-03-05 06:07:08.123 UTC] [I] LMgr main\n");
    EXPECT_EQ(Read(LogFile("LoggerAnalog.log")), "[2024-03-05 06:07:08.123 UTC] [D] SCAn analog\n");
    EXPECT_EQ(SchedulePath(), LogDir() + "/OutputScheduleLog/OutputSchedule_orvfd.log");
    EXPECT_EQ(Read(SchedulePath()), "[2024-03-05 06:07:08 UTC] [I] OCMgr schedule\n");
    // Every line is echoed with its file's name.
    const std::string echo = Captured();
    EXPECT_NE(echo.find("Logger.log [2024-03-05 06:07:08.123 UTC] [I] LMgr main\n"), std::string::npos);
    EXPECT_NE(echo.find("InfoLogger.log [2024-03-05 06:07:08.123 UTC] [I] LMgr main\n"), std::string::npos);
    EXPECT_NE(echo.find("OutputSchedule_orvfd.log [2024-03-05 06:07:08 UTC] [I] OCMgr schedule\n"),
              std::string::npos);
}

TEST_F(LogFacadeTest, RunTimeLevelChangeIsUnmapped) {
    ChangeFoundationSettings([](FoundationSettings::Values& v) { v.log_level = 2; });
    StdoutCapture capture(capture_path_);
    InitAll();
    LoggerLog::Debug("T", "D");
    LoggerLog::SetLevel(2);
    LoggerAnalogLog::SetLevel(0);
    // The setting refuses 7, but SetLevel takes it, and 7 lies above Fatal. Had the level stayed
    // at 2, the F line below would have been written and the file created.
    OutputScheduleLog::SetLevel(7);
    LoggerLog::Debug("T", "D");
    LoggerLog::Info("T", "I");
    LoggerLog::Error("T", "E");
    LoggerAnalogLog::Verbose("T", "V");
    OutputScheduleLog::Fatal("T", "F");
    CloseAll();
    capture.Restore();
    EXPECT_EQ(LastLetters(Read(LogFile("Logger.log"))), "IE");
    EXPECT_EQ(LastLetters(Read(LogFile("LoggerAnalog.log"))), "V");
    EXPECT_FALSE(root_.Exists(SchedulePath()));
}

TEST_F(LogFacadeTest, RawDataDirections) {
    struct Case {
        std::string bits;
        std::vector<std::string> lines;  // empty: the file is never created
    };
    const std::string in_line = "[2024-03-05 06:07:08 UTC] [I] [0101] [IN] [0103020001]";
    const std::string out_line = "[2024-03-05 06:07:08 UTC] [I] [0101] [OUT] [0103ff]";
    // The setting is a bit mask: 1 turns on incoming data, 2 outgoing, and 3 = 1 + 2 both. With 3
    // the out line comes first because WriteOut is called first.
    const std::vector<Case> cases = {
        {"0", {}},
        {"1", {in_line}},
        {"2", {out_line}},
        {"3", {out_line, in_line}},
    };
    // Lengths are passed along with the arrays since a zero byte is ordinary data: 01 03 02 00 01
    // has to appear as 0103020001, not end at the fourth byte.
    const unsigned char query[] = {0x01, 0x03, 0xFF};
    const unsigned char response[] = {0x01, 0x03, 0x02, 0x00, 0x01};
    for (const Case& c : cases) {
        SCOPED_TRACE("EnableRawDataLog " + c.bits);
        RemoveTree(LogDir());
        ChangeFoundationSettings([&c](FoundationSettings::Values& v) { v.enable_raw_data_log = std::stoi(c.bits); });
        StdoutCapture capture(capture_path_);
        RawDataLog::Init();
        RawDataLog::WriteOut("0101", query, sizeof query);
        RawDataLog::WriteIn("0101", response, sizeof response);
        RawDataLog::Close();
        capture.Restore();
        if (c.lines.empty()) {
            EXPECT_FALSE(root_.Exists(LogFile("RawData.log")));
        } else {
            EXPECT_EQ(SplitLines(Read(LogFile("RawData.log"))), c.lines);
        }
    }
}

// The three forms of Write, with no time, with a TimeStamp and with a shared_ptr to one, must all
// give the same line layout.
TEST_F(LogFacadeTest, ErrorRateText) {
    StdoutCapture capture(capture_path_);
    ErrorRateLog::Init();
    // The rates in this test are values a float holds exactly, so the six printed decimals show no
    // rounding noise.
    ErrorRateLog::Write("0103", 1.5f, 0.0f);
    ErrorRateLog::Write("0104", TimeStamp(), 0.25f, 100.0f);
    ErrorRateLog::Write("0105", std::shared_ptr<TimeStamp>(TimeStamp::Now()), 0.0f, 0.5f);
    ErrorRateLog::Close();
    capture.Restore();
    const std::vector<std::string> expected = {
        "[2024-03-05 06:07:08 UTC] [I] PhId:[0103] ErrRate:[1.500000] SystemErrRate:[0.000000]",
        "[2024-03-05 06:07:08 UTC] [I] PhId:[0104] ErrRate:[0.250000] SystemErrRate:[100.000000]",
        "[2024-03-05 06:07:08 UTC] [I] PhId:[0105] ErrRate:[0.000000] SystemErrRate:[0.500000]",
    };
    EXPECT_EQ(SplitLines(Read(LogFile("ErrorRate.log"))), expected);
}

TEST_F(LogFacadeTest, CallsBeforeInitAndAfterCloseDoNothing) {
    const unsigned char bytes[] = {0x01};
    // Touches each of the five logs with at least one write and a Flush. The file paths must read
    // as empty, which holds only while the logs are not open.
    auto every_call = [&](const std::string& text) {
        LoggerLog::Verbose("T", text);
        LoggerLog::Debug("T", text);
        LoggerLog::Info("T", text);
        LoggerLog::Warning("T", text);
        LoggerLog::Error("T", text);
        LoggerLog::Fatal("T", text);
        LoggerLog::SetLevel(0);
        LoggerLog::Flush();
        RawDataLog::WriteIn(text, bytes, 1);
        RawDataLog::WriteOut(text, bytes, 1);
        RawDataLog::Flush();
        LoggerAnalogLog::Debug("T", text);
        LoggerAnalogLog::SetLevel(0);
        LoggerAnalogLog::Flush();
        ErrorRateLog::Write(text, 1.0f, 1.0f);
        ErrorRateLog::Flush();
        OutputScheduleLog::Info("T", text);
        OutputScheduleLog::SetLevel(0);
        OutputScheduleLog::Flush();
        EXPECT_EQ(LoggerLog::GetFilePath(), "");
        EXPECT_EQ(LoggerAnalogLog::GetFilePath(), "");
    };
    // Both directions are switched on, so the setting cannot be the reason why RawData.log is
    // missing below.
    ChangeFoundationSettings([](FoundationSettings::Values& v) { v.enable_raw_data_log = 3; });
    StdoutCapture capture(capture_path_);
    every_call("before");
    // Closing logs that were never opened must be as silent as the calls before it; not even the
    // log directory may appear.
    CloseAll();
    capture.Restore();
    EXPECT_EQ(Captured(), "");
    EXPECT_FALSE(root_.Exists(LogDir()));

    InitAll();
    EXPECT_EQ(LoggerLog::GetFilePath(), LogFile("Logger.log"));
    EXPECT_EQ(LoggerAnalogLog::GetFilePath(), LogFile("LoggerAnalog.log"));
    // Reuses the capture file, which the first capture left empty, so the line count below covers
    // this part alone.
    StdoutCapture capture_inside(capture_path_);
    LoggerLog::Info("T", "inside");
    CloseAll();
    // Runs while stdout is still captured: a line echoed by a closed log would push the count
    // above two.
    every_call("after");
    capture_inside.Restore();
    EXPECT_EQ(SplitLines(Captured()).size(), 2u);  // Logger.log and InfoLogger.log echo "inside"
    EXPECT_EQ(Read(LogFile("Logger.log")), "[2024-03-05 06:07:08.123 UTC] [I] T inside\n");
    // A file appears with its first line, not with Init. InitAll opened these logs, but their only
    // writes came before Init or after Close.
    EXPECT_FALSE(root_.Exists(LogFile("RawData.log")));
    EXPECT_FALSE(root_.Exists(LogFile("ErrorRate.log")));
}

TEST_F(LogFacadeTest, FlushRequestReachesTheFileThroughTheTimer) {
    StdoutCapture capture(capture_path_);
    InitAll();
    LoggerLog::Warning("T", "flushed");
    OutputScheduleLog::Info("T", "scheduled");
    // This one request also has to cover InfoLogger.log, which is checked below without a flush of
    // its own.
    LoggerLog::Flush();
    OutputScheduleLog::Flush();
    // Flush only asks for the work, so the files are polled for up to five seconds. The logs stay
    // open meanwhile, which rules out Close as the way the lines got there.
    EXPECT_TRUE(WaitFor(
        [&] {
            return Read(LogFile("Logger.log")).find("flushed") != std::string::npos &&
                   Read(LogFile("InfoLogger.log")).find("flushed") != std::string::npos &&
                   Read(SchedulePath()).find("scheduled") != std::string::npos;
        },
        std::chrono::seconds(5)));
}

TEST_F(LogFacadeTest, SizeTextAndRollCountFromTheSettings) {
    ChangeFoundationSettings([](FoundationSettings::Values& v) {
        v.logger_log_max_file_size = "1KB";
        v.logger_log_max_roll_index = 0;  // counts as 1
    });
    StdoutCapture capture(capture_path_);
    LoggerLog::Init();
    // Each line takes 97 bytes: 36 up to the message, 60 letters and the newline. Ten lines make
    // 970 bytes and an eleventh would pass 1024, so a full file lies between the 900 and 1024
    // checked below. All fifty come to 4850 bytes, enough for several rolls.
    for (int i = 0; i < 50; ++i) LoggerLog::Info("T", std::string(60, 'r'));
    LoggerLog::Close();
    capture.Restore();
    const std::string current = Read(LogFile("Logger.log"));
    const std::string rolled = Read(LogFile("Logger.log.1"));
    EXPECT_GT(current.size(), 0u);
    EXPECT_LE(current.size(), 1024u);
    EXPECT_GT(rolled.size(), 900u);
    EXPECT_LE(rolled.size(), 1024u);
    // Several rolls took place, but with one roll index only Logger.log.1 is kept and older
    // content is dropped.
    EXPECT_FALSE(root_.Exists(LogFile("Logger.log.2")));
}

// A failing flush of Logger.log makes FileUtil log an E line into Logger.log
// itself; that must neither deadlock nor loop, and the line is kept.
TEST_F(LogFacadeTest, FileFailureWhileFlushingLogsIntoTheSameFile) {
    StdoutCapture capture(capture_path_);
    LoggerLog::Init();
    RemoveTree(LogDir());
    // A plain file now has the directory's name, so Logger.log cannot be opened beneath it,
    // whatever rights the test runs with.
    root_.WriteFile(LogDir(), "blocker");
    LoggerLog::Info("T", "before");
    LoggerLog::Flush();
    // The block must stay until the failure has been recorded and its E line echoed. Lifting it
    // earlier could let the flush succeed, and nothing would be logged.
    EXPECT_TRUE(WaitFor([&] { return root_.Exists(FileUtil::GetLogIoErrorFilePath()); }, std::chrono::seconds(5)));
    EXPECT_TRUE(WaitFor(
        [&] { return Captured().find("Logger.log [2024-03-05 06:07:08.123 UTC] [E] FlUtil ") != std::string::npos; },
        std::chrono::seconds(5)));
    // With the blocker gone the directory can be made again, and Close can write out the lines
    // held back so far.
    RemoveTree(LogDir());
    LoggerLog::Close();
    capture.Restore();
    const std::vector<std::string> lines = SplitLines(Read(LogFile("Logger.log")));
    // Stops the test here if lines are missing, as lines[0] is read next. The count is a minimum
    // because the number of failed attempts depends on timing.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[2024-03-05 06:07:08.123 UTC] [I] T before");
    bool logged = false;
    // Searches all later lines, so the E line need not come directly after the first one.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        logged = logged || lines[i].rfind("[2024-03-05 06:07:08.123 UTC] [E] FlUtil ", 0) == 0;
    }
    EXPECT_TRUE(logged);
}

TEST_F(LogFacadeTest, ConcurrentWritersProduceWholeLines) {
    // Large enough to prevent a roll, which would move lines out of the file being counted: 8000
    // lines of at most 91 bytes stay below 1MB.
    ChangeFoundationSettings([](FoundationSettings::Values& v) { v.logger_log_max_file_size = "10MB"; });
    StdoutCapture capture(capture_path_);
    LoggerLog::Init();
    constexpr int kThreads = 8;
    constexpr int kPerThread = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i) {
                // The message carries its own number and a length derived from it, so a cut or
                // mixed line gives itself away: i = 45 must come with 10 + 5 = 15 letters.
                LoggerLog::Debug("W" + std::to_string(t), std::to_string(i) + " " + std::string(10 + i % 40, 'q'));
                // Each thread asks for ten flushes, at 0, 100 and so on up to 900, so that
                // flushing overlaps with writing.
                if (i % 100 == 0) LoggerLog::Flush();
            }
        });
    }
    // All writers must be done before Close, since a line written to a closed log is dropped and
    // the count would fall short.
    for (std::thread& thread : threads) thread.join();
    LoggerLog::Close();
    capture.Restore();

    // The echo must hold the same 8000 lines as the file. D lines do not go to InfoLogger.log, so
    // no second echo adds to them.
    for (const auto& [text, prefix] : {std::make_pair(Read(LogFile("Logger.log")), std::string()),
                                       std::make_pair(Captured(), std::string("Logger.log "))}) {
        SCOPED_TRACE(prefix.empty() ? "file" : "stdout");
        const std::vector<std::string> lines = SplitLines(text);
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kPerThread));
        // Holds the next number expected from each thread. Threads may interleave freely, but the
        // lines of one thread must keep their order without gaps or repeats.
        std::vector<int> next(kThreads, 0);
        const std::string head = prefix + "[2024-03-05 06:07:08.123 UTC] [D] W";
        for (const std::string& line : lines) {
            // The frozen clock makes this start identical on each line. It ends in the W of the
            // tag, so what remains begins with the thread number.
            ASSERT_EQ(line.compare(0, head.size(), head), 0) << line;
            std::istringstream in(line.substr(head.size()));
            int t = -1;
            int i = -1;
            std::string rest;
            in >> t >> i >> rest;
            // Has to come before next[t], which t indexes.
            ASSERT_TRUE(t >= 0 && t < kThreads) << line;
            ASSERT_EQ(i, next[t]) << line;
            ASSERT_EQ(rest, std::string(10 + i % 40, 'q')) << line;
            ++next[t];
        }
    }
}

}  // namespace
}  // namespace orvf
