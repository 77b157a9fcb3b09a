/*
 * Exercises LogFileOutput from outside: tests write lines, force or await a tick, then compare the
 * log file, its rolled copies and the echo on standard output with exact text. A frozen clock
 * makes each timestamp predictable, which is why whole lines can be compared. Small helpers stand
 * in for the surroundings: a pipe, socket or terminal in place of fd 1, a writer that runs out of
 * room, and a log folder replaced by a regular file. Settings are applied before Open, a tick
 * moves waiting lines to the file, and destroying the output writes what is left. Echo tests
 * measure differences of a process-wide counter, since earlier tests may have raised it.
 */
#include "foundation/LogFileOutput.h"
#include "foundation/LogFileWriter.h"

#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/LogLevels.h"
#include "foundation/StdoutEcho.h"
#include "support/TestRoot.h"
#include "support/WaitFor.h"

#include <Poco/DateTime.h>
#include <Poco/File.h>
#include <gtest/gtest.h>

#include "support/StdoutCapture.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orvf {
namespace {

// Points standard output (fd 1), and the log echo with it, at another
// descriptor for the object's life.
// Nothing buffered by stdio is flushed into the new target, which may be a
// pipe nobody reads.
class StdoutRedirect {
public:
    explicit StdoutRedirect(int fd) {
        // The flush has to come before dup2: text still held by stdio then goes to the old target,
        // not to the one under test.
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(fd, STDOUT_FILENO);
        // The echo does not look at fd 1 for every line, so it has to be told about the change.
        // Without this call the first line could still go to the previous target.
        StdoutEcho::Rebind();
    }
    ~StdoutRedirect() { Restore(); }
    StdoutRedirect(const StdoutRedirect&) = delete;
    StdoutRedirect& operator=(const StdoutRedirect&) = delete;
    // May be called early and again by the destructor: the first call resets saved_ to -1, and
    // later calls return at once.
    void Restore() {
        if (saved_ < 0) return;
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        saved_ = -1;
        StdoutEcho::Rebind();
    }

private:
    // Duplicate of the original fd 1, owned by this object; -1 means there is nothing to put back.
    int saved_ = -1;
};

// The daemon ignores SIGPIPE; so does a test that writes to a reader gone.
class IgnoreSigpipe {
public:
    IgnoreSigpipe() {
        // Zero-initialised, so the handler runs with no flags and an empty signal mask.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &saved_);
    }
    // The signal disposition belongs to the whole process, so the previous one is put back for the
    // tests that follow.
    ~IgnoreSigpipe() { ::sigaction(SIGPIPE, &saved_, nullptr); }
    IgnoreSigpipe(const IgnoreSigpipe&) = delete;
    IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;

private:
    // Disposition found by the constructor, handed back unchanged by the destructor.
    struct sigaction saved_ {};
};

// Something standard output can be: the test writes through write_fd (put
// in place of fd 1) and may read what arrived through read_fd.
struct EchoTarget {
    // Both descriptors are -1 when a Make function failed or after Close; the tests check write_fd
    // before using the target.
    int write_fd = -1;
    int read_fd = -1;
    // Has to be called explicitly, as there is no destructor. A test that closes one end itself
    // sets that field to -1 first, otherwise Close would close the same number again, which by
    // then may belong to something else.
    void Close() {
        if (write_fd >= 0) ::close(write_fd);
        if (read_fd >= 0) ::close(read_fd);
        write_fd = read_fd = -1;
    }
};

EchoTarget MakePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    // pipe2 gives the read end first, while EchoTarget lists the write end first, hence the
    // swapped order.
    return {fds[1], fds[0]};
}

// Both ends of a socket pair can read and write; the order simply follows MakePipe so that callers
// treat all targets alike.
EchoTarget MakeSocketPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return {};
    return {fds[1], fds[0]};
}

// A pseudo-terminal in raw mode, so that lines arrive as written.
EchoTarget MakeTerminal() {
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process. The
    // slave can be opened only after grantpt and unlockpt have succeeded on the master.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return {};
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // In the default mode a terminal turns "\n" into "\r\n" on output, and the comparisons with
    // expected lines would fail. The current settings are read first because cfmakeraw only
    // changes some of the fields.
    termios mode{};
    if (slave < 0 || ::tcgetattr(slave, &mode) != 0) return {};
    ::cfmakeraw(&mode);
    ::tcsetattr(slave, TCSANOW, &mode);
    // The test writes to the slave, as a program running in a terminal does, and reads from the
    // master, as the terminal's window would.
    return {slave, master};
}

// Everything that can be read now.
std::string Drain(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Non-blocking mode makes read fail with EAGAIN once nothing is left, which ends the loop
    // below; end of file and other errors end it too. The mode stays set on the read end. It does
    // not spread to the write end, which has an open file description of its own, so the tests can
    // still compare the flags there.
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        // An interrupted read says nothing about what is left, so it has to be retried before the
        // general test for failure.
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

// Seconds format, empty letter and tag: the prefix "[2024-03-05 06:07:08 UTC] "
// has 26 characters, the line end one more.
constexpr std::size_t kSecondsLineOverhead = 27;

// Shared ground for the tests: a temporary root, a frozen clock and paths below it. The googletest
// framework builds a new fixture for each test, while the table-driven tests remove dir_
// themselves so that every case starts without a log folder.
class LogFileOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The milliseconds and microseconds are not zero on purpose for the formats: the
        // millisecond format has to show .123 and the second format has to leave it out.
        Clock::Set(Poco::DateTime(2024, 3, 5, 6, 7, 8, 123, 456).timestamp());
        dir_ = root_.Path() + "/log";
        path_ = dir_ + "/test.log";
        // Lies beside the log folder, not in it, so RemoveTree(dir_) and BlockFolder leave the
        // captured echo alone.
        capture_path_ = root_.Path() + "/stdout.txt";
    }
    // Both settings are shared by the whole process. They are undone here and not at the end of a
    // test body, because a failed ASSERT leaves the body early.
    void TearDown() override {
        FileUtil::GetInstance()->SetLogWriteEnable(true);
        Clock::Reset();
    }

    // Buffering is chosen before Open. The result is open and its timer may tick at any moment, so
    // tests with a buffered output can hold lines back, while those with an unbuffered one must
    // accept that a line is written before their own tick.
    std::unique_ptr<LogFileOutput> MakeOutput(bool buffered = false) {
        auto output = std::make_unique<LogFileOutput>();
        output->SetBufferedIO(buffered);
        output->Open(path_);
        return output;
    }

    // Writes a line of exactly `length` bytes (seconds format, no letter, no tag).
    static void WriteSized(LogFileOutput& output, std::size_t length, char fill = 'x') {
        // The subtraction below is unsigned, so a length under 27 would wrap round to a huge
        // count. A length of 30 gives 3 fill characters: 26 for the prefix, 3 for the text, 1 for
        // the line end.
        ASSERT_GE(length, kSecondsLineOverhead);
        output.Write(kLogLevelInfo, "", "", std::string(length - kSecondsLineOverhead, fill));
    }

    // RequestFlush makes the waiting lines due even below the buffer threshold or with writing
    // disabled; the tick that follows does the writing on the calling thread, so the file can be
    // read right after.
    static void Flush(LogFileOutput& output) {
        output.RequestFlush();
        output.TickForTest();
    }

    std::string Read(const std::string& path) const { return root_.ReadFile(path); }
    std::string Captured() const { return root_.ReadFile(capture_path_); }
    std::string IoErrorFile() const { return root_.ReadFile(FileUtil::GetLogIoErrorFilePath()); }

    // Turns the log folder into a regular file, so nothing can be created in it.
    void BlockFolder() {
        // The tree has to go first, as a regular file cannot take the place of an existing folder.
        RemoveTree(dir_);
        root_.WriteFile(dir_, "blocker");
    }
    // Only removes the blocker; the output has to create the folder again by itself at its next
    // write.
    void UnblockFolder() { RemoveTree(dir_); }

    TestRoot root_;
    std::string dir_;
    std::string path_;
    std::string capture_path_;
};

// Each case gives the full line, so a missing part must take its separating space and brackets
// with it. The echo carries the same line after the file's name and a space.
TEST_F(LogFileOutputTest, LineFormatLeavesOutEachEmptyPrefix) {
    struct Case {
        std::string format;
        std::string letter;
        std::string tag;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {kLogTimeFormatMillis, "D", "LMgr", "[2024-03-05 06:07:08.123 UTC] [D] LMgr message text\n"},
        {kLogTimeFormatSeconds, "I", "", "[2024-03-05 06:07:08 UTC] [I] message text\n"},
        {kLogTimeFormatSeconds, "", "LMgr", "[2024-03-05 06:07:08 UTC] LMgr message text\n"},
        {kLogTimeFormatSeconds, "", "", "[2024-03-05 06:07:08 UTC] message text\n"},
        {"%H:%M", "W", "T", "[06:07 UTC] [W] T message text\n"},
        // A format that gives an empty text: no time prefix at all.
        {"%", "E", "T", "[E] T message text\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format + " letter=" + c.letter + " tag=" + c.tag);
        RemoveTree(dir_);
        StdoutCapture capture(capture_path_);
        auto output = std::make_unique<LogFileOutput>();
        output->SetTimestampFormat(c.format);
        output->Open(path_);
        // The level is the same in all cases while the letter varies: the letter printed is the
        // one passed in, not one worked out from the level.
        output->Write(kLogLevelError, c.letter, c.tag, "message text");
        Flush(*output);
        // The output goes before the capture ends, so whatever it still echoes lands in the
        // captured text and not on the real standard output.
        output.reset();
        capture.Restore();
        EXPECT_EQ(Read(path_), c.expected);
        EXPECT_EQ(Captured(), "test.log " + c.expected);
    }
}

// A line passes when its level is at least the threshold, so threshold 4 lets through levels 4 and
// 5, "EF". SetLevel accepts 0 to 6 and ignores anything else, leaving the default of 1;
// SetLevelUnchecked takes 7 as given. With 6 or more nothing passes, as the highest level written
// is 5.
TEST_F(LogFileOutputTest, ThresholdRules) {
    struct Case {
        const char* name;
        void (*configure)(LogFileOutput&);
        int expected_level;
        // An empty text means that both the file and the echo stay without lines.
        std::string expected_letters;  // of the lines V..F that pass
    };
    const std::vector<Case> cases = {
        {"default", [](LogFileOutput&) {}, 1, "DIWEF"},
        {"SetLevel 0", [](LogFileOutput& o) { o.SetLevel(0); }, 0, "VDIWEF"},
        {"SetLevel 6", [](LogFileOutput& o) { o.SetLevel(6); }, 6, ""},
        {"SetLevel 7 refused", [](LogFileOutput& o) { o.SetLevel(7); }, 1, "DIWEF"},
        {"SetLevel -1 refused", [](LogFileOutput& o) { o.SetLevel(-1); }, 1, "DIWEF"},
        {"SetLevelUnchecked 7", [](LogFileOutput& o) { o.SetLevelUnchecked(7); }, 7, ""},
        {"SetLevelUnchecked 4", [](LogFileOutput& o) { o.SetLevelUnchecked(4); }, 4, "EF"},
    };
    const std::vector<std::string> letters = {"V", "D", "I", "W", "E", "F"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveTree(dir_);
        StdoutCapture capture(capture_path_);
        auto output = std::make_unique<LogFileOutput>();
        c.configure(*output);
        EXPECT_EQ(output->GetLevel(), c.expected_level);
        output->Open(path_);
        // The letter doubles as the message, so the last character of each line tells which level
        // it came from.
        for (int level = 0; level < 6; ++level) output->Write(level, letters[level], "", letters[level]);
        // No flush is requested here: the destructor writes the lines, and the file is complete
        // once it returns.
        output.reset();
        capture.Restore();
        std::string file_letters;
        for (const std::string& line : SplitLines(Read(path_))) file_letters += line.substr(line.size() - 1);
        std::string echo_letters;
        for (const std::string& line : SplitLines(Captured())) echo_letters += line.substr(line.size() - 1);
        EXPECT_EQ(file_letters, c.expected_letters);
        // A line below the threshold is not echoed either.
        EXPECT_EQ(echo_letters, c.expected_letters);
    }
}

TEST_F(LogFileOutputTest, BufferedFlushWaitsForTheSizeThreshold) {
    struct Case {
        std::vector<std::size_t> lines;
        // Whether a tick without a requested flush has to write the lines; if not, the file still
        // has 0 bytes after it.
        bool written;
    };
    const std::vector<Case> cases = {
        {{8100, 91}, false},        // 8191 bytes stay in memory
        {{8100, 92}, true},         // 8192 bytes are due
        {{4000, 4000, 1000}, true}, // crossing it
        {{100}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.lines));
        RemoveTree(dir_);
        StdoutCapture capture(capture_path_);
        auto output = std::make_unique<LogFileOutput>();
        output->SetMaxBufferedSize(8192);
        // Checks that buffering is on without being asked for, as the cases below mean nothing for
        // an unbuffered output.
        ASSERT_TRUE(output->IsBufferedIO());
        output->Open(path_);
        std::size_t total = 0;
        for (std::size_t length : c.lines) {
            WriteSized(*output, length);
            total += length;
        }
        output->TickForTest();
        EXPECT_EQ(Read(path_).size(), c.written ? total : 0u);
        // Whatever is left is written by the destructor.
        output.reset();
        EXPECT_EQ(Read(path_).size(), total);
    }
}

// Without buffering 30 bytes are enough for a tick to write, and the second tick appends: 30 + 40
// = 70.
TEST_F(LogFileOutputTest, UnbufferedWritesAtEveryTick) {
    StdoutCapture capture(capture_path_);
    auto output = MakeOutput(false);
    WriteSized(*output, 30);
    output->TickForTest();
    EXPECT_EQ(Read(path_).size(), 30u);
    WriteSized(*output, 40);
    output->TickForTest();
    EXPECT_EQ(Read(path_).size(), 70u);
}

TEST_F(LogFileOutputTest, TimerWritesWithoutHelp) {
    StdoutCapture capture(capture_path_);
    auto output = MakeOutput(false);
    output->Write(kLogLevelInfo, "I", "T", "by the timer");
    // No tick is forced here, so the text can reach the file only through the output's own timer
    // while WaitFor polls for it.
    EXPECT_TRUE(WaitFor([&] { return Read(path_).find("by the timer") != std::string::npos; },
                        std::chrono::seconds(5)));
}

TEST_F(LogFileOutputTest, WritingDisabledDropsLinesButARequestedFlushIsWritten) {
    StdoutCapture capture(capture_path_);
    // Buffered, so that "kept" is still in memory when writing is switched off.
    auto output = MakeOutput(true);
    output->Write(kLogLevelInfo, "I", "", "kept");
    FileUtil::GetInstance()->SetLogWriteEnable(false);
    output->Write(kLogLevelInfo, "I", "", "dropped");
    output->TickForTest();
    // The tick leaves the file uncreated, yet "kept" is not thrown away: the flush requested next
    // still writes it.
    EXPECT_FALSE(root_.Exists(path_));

    output->RequestFlush();
    output->TickForTest();
    const std::vector<std::string> lines = SplitLines(Read(path_));
    // One line and not two: "dropped" was refused when it was logged, not merely held back until
    // the flush.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[2024-03-05 06:07:08 UTC] [I] kept");

    capture.Restore();
    // Switching off file writing does not silence the echo: the line missing from the file is
    // still on standard output.
    EXPECT_NE(Captured().find("test.log [2024-03-05 06:07:08 UTC] [I] dropped\n"), std::string::npos);
}

// The file rolls before a line that would take it past 100 bytes, and reaching exactly 100 is
// allowed. With 50 bytes present, a line of 50 stays in the same file; one of 51 would make 101,
// so the 50 go to test.log.1 and the new file holds 51.
TEST_F(LogFileOutputTest, RollBoundary) {
    struct Case {
        const char* name;
        std::size_t existing;  // bytes already in the file
        // The lines are logged together before the tick, so a roll may have to fall between two of
        // them: 40 + 30 make 70, a further 31 would make 101, so 70 bytes are rolled away and 31
        // start the new file.
        std::vector<std::size_t> lines;
        std::size_t current_size;
        // Zero differs from -1: a line of 150 bytes does not fit even an empty file, so the empty
        // file is rolled and test.log.1 exists with no bytes. The long line is then written whole
        // and not split.
        long rolled_size;  // size of test.log.1, -1 when absent
    };
    const std::vector<Case> cases = {
        {"exact fit", 50, {50}, 100, -1},
        {"one byte more", 50, {51}, 51, 50},
        {"exact fit with chunk", 0, {40, 30, 30}, 100, -1},
        {"one byte more with chunk", 0, {40, 30, 31}, 31, 70},
        {"line longer than max into empty file", 0, {150}, 150, 0},
        {"file already over max", 120, {30}, 30, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveTree(dir_);
        if (c.existing > 0) root_.WriteFile(path_, std::string(c.existing, 'o'));
        StdoutCapture capture(capture_path_);
        auto output = std::make_unique<LogFileOutput>();
        output->SetMaxFileSize(100);
        output->SetMaxRollIndex(3);
        output->SetBufferedIO(false);
        output->Open(path_);
        for (std::size_t length : c.lines) WriteSized(*output, length);
        output->TickForTest();
        EXPECT_EQ(Read(path_).size(), c.current_size);
        if (c.rolled_size < 0) {
            EXPECT_FALSE(root_.Exists(path_ + ".1"));
        } else {
            EXPECT_TRUE(root_.Exists(path_ + ".1"));
            EXPECT_EQ(Read(path_ + ".1").size(), static_cast<std::size_t>(c.rolled_size));
        }
        // A second rolled file would mean that one overflow had rolled twice.
        EXPECT_FALSE(root_.Exists(path_ + ".2"));
    }
}

// With a roll count of 3, "cur" moves to .1, "one" to .2 and "two" to .3, while "three", the
// oldest, falls off the end. No .4 may appear.
TEST_F(LogFileOutputTest, RollShiftsTheChain) {
    struct Case {
        int roll_index;
        std::map<std::string, std::string> expected;  // suffix -> content; absent files listed as "-"
    };
    const std::string line(40, 'n');
    const std::vector<Case> cases = {
        {3, {{".1", "cur"}, {".2", "one"}, {".3", "two"}, {".4", "-"}}},
        {1, {{".1", "cur"}, {".2", "-"}}},
        // A roll count below 1 counts as 1.
        {0, {{".1", "cur"}, {".2", "-"}}},
        {-5, {{".1", "cur"}, {".2", "-"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.roll_index);
        RemoveTree(dir_);
        root_.WriteFile(path_, "cur");
        root_.WriteFile(path_ + ".1", "one");
        root_.WriteFile(path_ + ".2", "two");
        root_.WriteFile(path_ + ".3", "three");
        // For a count of 1 the higher files are taken away first, so that a .2 found afterwards
        // could only come from the roll.
        if (c.roll_index < 3) {
            Poco::File(path_ + ".2").remove();
            Poco::File(path_ + ".3").remove();
        }
        StdoutCapture capture(capture_path_);
        auto output = std::make_unique<LogFileOutput>();
        // The 3 bytes of "cur" and a line of 60 make 63, past the limit of 60, which forces
        // exactly one roll; the line alone then fits the new file exactly.
        output->SetMaxFileSize(60);
        output->SetMaxRollIndex(c.roll_index);
        output->SetBufferedIO(false);
        output->Open(path_);
        WriteSized(*output, 60, 'n');
        output.reset();
        EXPECT_EQ(Read(path_).size(), 60u);
        for (const auto& [suffix, content] : c.expected) {
            SCOPED_TRACE(suffix);
            if (content == "-") {
                EXPECT_FALSE(root_.Exists(path_ + suffix));
            } else {
                EXPECT_EQ(Read(path_ + suffix), content);
            }
        }
    }
}

// The error file gets a line when writing goes from working to failing, not for each failed
// attempt. Two failing ticks give one line, a success in between ends the run, and the next
// failure gives the second line.
TEST_F(LogFileOutputTest, OneIoErrorLinePerRunOfFailures) {
    StdoutCapture capture(capture_path_);
    auto output = MakeOutput(false);
    // Done after Open, which could still prepare the folder; the failures therefore come from
    // writing and not from opening.
    BlockFolder();

    output->Write(kLogLevelInfo, "I", "", "first");
    output->TickForTest();
    output->Write(kLogLevelInfo, "I", "", "second");
    output->TickForTest();
    const std::vector<std::string> after_first_run = SplitLines(IoErrorFile());
    ASSERT_EQ(after_first_run.size(), 1u);
    // The entry names the path of the log that could not be written, after the usual time prefix.
    EXPECT_EQ(after_first_run[0], "[2024-03-05 06:07:08 UTC] " + path_);

    // The folder comes back: the kept lines are written first, in order.
    UnblockFolder();
    output->Write(kLogLevelInfo, "I", "", "third");
    output->TickForTest();
    EXPECT_EQ(Read(path_),
              "[2024-03-05 06:07:08 UTC] [I] first\n"
              "[2024-03-05 06:07:08 UTC] [I] second\n"
              "[2024-03-05 06:07:08 UTC] [I] third\n");
    // The recovery itself must leave no entry, so the count is still that of the first run.
    EXPECT_EQ(SplitLines(IoErrorFile()).size(), 1u);

    // A success, then a failure again: a second line.
    BlockFolder();
    output->Write(kLogLevelInfo, "I", "", "fourth");
    output->TickForTest();
    output->Write(kLogLevelInfo, "I", "", "fifth");
    output->TickForTest();
    EXPECT_EQ(SplitLines(IoErrorFile()).size(), 2u);
    UnblockFolder();
}

TEST_F(LogFileOutputTest, FolderThatCannotBeCreatedAtOpenIsReported) {
    StdoutCapture capture(capture_path_);
    // A regular file stands where a parent folder is needed, so "blk/log" cannot be created.
    root_.WriteFile(root_.Path() + "/blk", "blocker");
    auto output = std::make_unique<LogFileOutput>();
    output->Open(root_.Path() + "/blk/log/x.log");
    EXPECT_EQ(SplitLines(IoErrorFile()).size(), 1u);
    output->Write(kLogLevelInfo, "I", "", "lost");
    output.reset();
    // The write and the destructor fail as well, but no success came between, so they belong to
    // the run that Open already reported.
    EXPECT_EQ(SplitLines(IoErrorFile()).size(), 1u);
}

TEST_F(LogFileOutputTest, KeptLinesAreCappedDroppingTheOldest) {
    StdoutCapture capture(capture_path_);
    auto output = MakeOutput(false);
    BlockFolder();
    constexpr int kLines = 1200;
    constexpr std::size_t kLength = 1000;
    for (int i = 0; i < kLines; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%05d", i);
        output->Write(kLogLevelInfo, "", "", number + std::string(kLength - kSecondsLineOverhead - 5, 'p'));
        // The ticks fail while the folder is blocked; the lines have to survive repeated failed
        // attempts, not just one.
        if (i % 100 == 99) output->TickForTest();
    }
    UnblockFolder();
    output->TickForTest();
    const std::size_t kept = LogFileOutput::kMaxRetainedBytes / kLength;
    const std::vector<std::string> lines = SplitLines(Read(path_));
    // One more than the kept lines because of the note at the top. With 152 of 1200 lines dropped,
    // 1048 are kept, so the limit holds 1048 lines of 1000 bytes but not 1049.
    ASSERT_EQ(lines.size(), kept + 1);
    // A line says how many went, before the rest.
    EXPECT_EQ(lines.front(), "[2024-03-05 06:07:08 UTC] 152 log lines dropped while the file could not be written");
    EXPECT_EQ(lines[1].substr(26, 5), "00152");
    EXPECT_EQ(lines.back().substr(26, 5), "01199");
}

// A card that takes `room` bytes, then refuses every write with ENOSPC
// (after taking part of one) until it is given room again.
class CardThatFills : public LogFileWriter {
public:
    explicit CardThatFills(std::size_t room) : room_(room) {}
    ssize_t Write(int fd, const char* data, std::size_t size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // A request larger than the room gives a short write, as a real disk can; the refusal with
        // ENOSPC comes on the next call, when nothing is left. With room 70 and 120 bytes to
        // write, the first call takes 70 and the second returns -1.
        const std::size_t take = std::min(size, room_);
        if (take == 0) {
            ++refused_;
            errno = ENOSPC;
            return -1;
        }
        const ssize_t written = ::write(fd, data, take);
        // Room is only used up here: bytes that the output later cuts off the file are not
        // credited back, so the card stays full until Free.
        if (written > 0) room_ -= static_cast<std::size_t>(written);
        return written;
    }
    void Free() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Large enough that the subtraction in Write cannot use it up during a test.
        room_ = std::numeric_limits<std::size_t>::max();
    }
    int Refused() {
        std::lock_guard<std::mutex> lock(mutex_);
        return refused_;
    }

private:
    // Guards both fields below, since the output's timer thread may be in Write while the test
    // calls Free or Refused.
    std::mutex mutex_;
    std::size_t room_;
    // Counts refused calls, not lines; the tests use it to be sure that the card really was full.
    int refused_ = 0;
};

// The card fills in the middle of a line: the part written is taken back,
// every line waits, the lines logged while the card is full join them, and
// once there is room every line is in the file once, whole and in order.
TEST_F(LogFileOutputTest, AFullCardLosesAndCutsNoLine) {
    StdoutCapture capture(capture_path_);
    // Each of the first two lines takes 60 bytes. Room 0 refuses at once, 1 cuts the first line
    // after a byte, 70 takes the first line and 10 bytes of the second, and 100 takes 40 bytes of
    // the second.
    for (const std::size_t room : {std::size_t{0}, std::size_t{1}, std::size_t{70}, std::size_t{100}}) {
        SCOPED_TRACE(room);
        RemoveTree(dir_);
        // Shared with the output, so the test can still free the card while the output is writing
        // through it.
        auto card = std::make_shared<CardThatFills>(room);
        auto output = std::make_unique<LogFileOutput>(card);
        output->SetBufferedIO(true);
        output->Open(path_);
        std::vector<std::string> expected;
        // Logs a message and records the line it must become, which keeps the expected order tied
        // to the order of the calls.
        const auto write = [&](const std::string& message) {
            output->Write(kLogLevelInfo, "I", "", message);
            expected.push_back("[2024-03-05 06:07:08 UTC] [I] " + message);
        };
        write("Recv data. id:[0101] len:[25]");
        write("Recv data. id:[0102] len:[25]");
        Flush(*output);
        EXPECT_GT(card->Refused(), 0);
        // What the file holds is whole lines only.
        for (const std::string& line : SplitLines(Read(path_))) {
            // A piece of a line left behind by a short write would match none of the expected
            // lines.
            EXPECT_NE(std::find(expected.begin(), expected.end(), line), expected.end()) << line;
        }
        write("Detect DB err.");
        write("Insert DB err. [Database full]");
        // Two more attempts on a full card: retrying must neither lose the waiting lines nor leave
        // parts of them behind.
        output->TickForTest();
        output->TickForTest();
        card->Free();
        write("WriteCacheLogDat write success.");
        output->TickForTest();
        EXPECT_EQ(SplitLines(Read(path_)), expected);
        // SplitLines alone would not show clearly whether the last line was ended, so the line end
        // is checked separately.
        EXPECT_EQ(Read(path_).back(), '\n');
        output.reset();
        // Read again after the destructor, which writes what is left: lines already in the file
        // must not be written a second time.
        EXPECT_EQ(SplitLines(Read(path_)), expected);
    }
}

// While lines wait for room, the ticks go on by themselves: the timer writes
// them once the card takes them again.
TEST_F(LogFileOutputTest, WaitingLinesAreWrittenByTheTimerWhenRoomReturns) {
    StdoutCapture capture(capture_path_);
    // Less than one line: the first takes 58 bytes, so the card cuts it after 40.
    auto card = std::make_shared<CardThatFills>(40);
    auto output = std::make_unique<LogFileOutput>(card);
    output->SetBufferedIO(false);
    output->Open(path_);
    output->Write(kLogLevelInfo, "I", "", "first line of the full card");
    output->Write(kLogLevelInfo, "I", "", "second line of the full card");
    // Waiting for a second refusal shows that the timer tries again by itself before the card is
    // freed; the test forces no tick.
    ASSERT_TRUE(WaitFor([&] { return card->Refused() >= 2; }, std::chrono::seconds(30)));
    card->Free();
    ASSERT_TRUE(WaitFor([&] { return SplitLines(Read(path_)).size() == 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(Read(path_),
              "[2024-03-05 06:07:08 UTC] [I] first line of the full card\n"
              "[2024-03-05 06:07:08 UTC] [I] second line of the full card\n");
}

TEST_F(LogFileOutputTest, WriteBeforeOpenOnlyEchoes) {
    StdoutCapture capture(capture_path_);
    {
        LogFileOutput output;
        output.Write(kLogLevelInfo, "I", "T", "early");
        output.RequestFlush();
        output.TickForTest();
    }
    capture.Restore();
    // No file is open, so the name before the line is empty and the echo starts with the space
    // that follows it.
    EXPECT_EQ(Captured(), " [2024-03-05 06:07:08 UTC] [I] T early\n");
    // Neither the requested flush nor the destructor may create a folder when no path was ever
    // given.
    EXPECT_FALSE(root_.Exists(dir_));
}

// Threads take turns (each line happens after the previous one) while
// flushes cut in at random points: the file must hold the lines in turn order.
TEST_F(LogFileOutputTest, LinesOfDifferentThreadsKeepTheirOrder) {
    StdoutCapture capture(capture_path_);
    auto output = MakeOutput(true);
    constexpr int kThreads = 8;
    constexpr int kLines = 800;
    std::mutex mutex;
    std::condition_variable turn_changed;
    int turn = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (;;) {
                std::unique_lock<std::mutex> lock(mutex);
                // Thread t takes the turns whose remainder by 8 is t, so thread 3 writes 3, 11, 19
                // and so on. Reaching kLines also ends the wait, or the threads would sleep for
                // ever after the last turn.
                turn_changed.wait(lock, [&] { return turn >= kLines || turn % kThreads == t; });
                if (turn >= kLines) return;
                // Written with the mutex held, so one Write has returned before the next begins;
                // that is what gives the lines a defined order to check.
                output->Write(kLogLevelInfo, "", "", std::to_string(turn));
                ++turn;
                // All have to be woken, as the condition variable cannot pick the one thread whose
                // turn has come.
                turn_changed.notify_all();
            }
        });
    }
    std::atomic<bool> done{false};
    std::thread ticker([&] {
        // Runs until the writers are joined, so flushes overlap with the writes from beginning to
        // end.
        while (!done.load()) {
            output->RequestFlush();
            output->TickForTest();
        }
    });
    for (std::thread& thread : threads) thread.join();
    done.store(true);
    ticker.join();
    output.reset();
    const std::vector<std::string> lines = SplitLines(Read(path_));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines));
    for (int i = 0; i < kLines; ++i) {
        ASSERT_EQ(lines[i], "[2024-03-05 06:07:08 UTC] " + std::to_string(i));
    }
}

TEST_F(LogFileOutputTest, ConcurrentWritersProduceWholeLines) {
    StdoutCapture capture(capture_path_);
    auto output = MakeOutput(true);
    // Small against the total output, so size-triggered writes mix with the flushes requested by
    // the ticker.
    output->SetMaxBufferedSize(4096);
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&output, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Tag, thread number and counter identify each line, and the fill length follows
                // from the counter: i = 57 gives 20 + 7 = 27 characters. A line mixed with another
                // would break one of these.
                output->Write(kLogLevelDebug, "D", "W" + std::to_string(t),
                              std::to_string(t) + ":" + std::to_string(i) + ":" + std::string(20 + i % 50, 'z'));
            }
        });
    }
    std::thread ticker([&output] {
        for (int i = 0; i < 50; ++i) {
            output->RequestFlush();
            output->TickForTest();
        }
    });
    for (std::thread& thread : threads) thread.join();
    ticker.join();
    output.reset();
    capture.Restore();

    // The file and the echo have to pass the same checks; they differ only in the name before each
    // echoed line.
    for (const auto& [text, prefix] : {std::make_pair(Read(path_), std::string()),
                                       std::make_pair(Captured(), std::string("test.log "))}) {
        SCOPED_TRACE(prefix.empty() ? "file" : "stdout");
        const std::vector<std::string> lines = SplitLines(text);
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kPerThread));
        // The counter expected next from each thread. Lines of different threads may interleave
        // freely, but within a thread a lost, repeated or swapped line shows at once.
        std::vector<int> next(kThreads, 0);
        for (const std::string& line : lines) {
            const std::string head = prefix + "[2024-03-05 06:07:08 UTC] [D] W";
            ASSERT_EQ(line.compare(0, head.size(), head), 0) << line;
            std::istringstream in(line.substr(head.size()));
            int t = -1;
            int t2 = -1;
            int i = -1;
            char colon1 = 0;
            char colon2 = 0;
            std::string rest;
            in >> t >> t2 >> colon1 >> i >> colon2 >> rest;
            ASSERT_TRUE(t >= 0 && t < kThreads) << line;
            // "W<t> <t>:<i>:zzz..." parses as t, then t2 with the colon left.
            ASSERT_EQ(i, next[t]) << line;
            ASSERT_EQ(rest, std::string(20 + i % 50, 'z')) << line;
            ++next[t];
        }
    }
}

// Standard output that nobody reads never holds up a writer: lines that do
// not fit are dropped and counted, lines that go out go out whole, a note
// tells how many were left out, the file gets every line, and the flags of
// standard output (shared with the daemon's children) stay as they were.
TEST_F(LogFileOutputTest, UnreadStandardOutputNeverHoldsUpWriters) {
    IgnoreSigpipe ignore_sigpipe;
    struct Case {
        const char* name;
        EchoTarget (*make)();
        // A terminal takes part of a line when it has room for no more.
        bool cuts_lines;
    };
    const std::vector<Case> cases = {
        {"pipe", &MakePipe, false},
        {"socket", &MakeSocketPair, false},
        {"terminal", &MakeTerminal, true},
    };
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    // The extra one is the line "after", written once the target has been drained.
    constexpr int kTotal = kThreads * kPerThread + 1;
    const std::string head = "test.log [2024-03-05 06:07:08 UTC] [I] ";
    const std::string tail(80, 'z');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveTree(dir_);
        EchoTarget target = c.make();
        ASSERT_GE(target.write_fd, 0);
        // Taken before fd 1 is redirected. dup2 shares the open file description, so a flag
        // changed through fd 1 by the echo would show up in the later reading.
        const int flags_before = ::fcntl(target.write_fd, F_GETFL);
        const std::uint64_t dropped_before = LogFileOutput::GetUnechoedLineCount();
        auto output = MakeOutput(true);

        std::atomic<int> finished{0};
        bool prompt = false;
        std::string echoed;
        int flags_after = -1;
        {
            StdoutRedirect redirect(target.write_fd);
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                // The shortest line takes 124 bytes, so the 8000 lines come to nearly a megabyte
                // with no one reading, which is what makes the target fill up.
                threads.emplace_back([&, t] {
                    for (int i = 0; i < kPerThread; ++i) {
                        output->Write(kLogLevelInfo, "I", "", std::to_string(t) + ":" + std::to_string(i) + ":" + tail);
                    }
                    ++finished;
                });
            }
            prompt = WaitFor([&] { return finished.load() == kThreads; }, std::chrono::seconds(30));
            // Were the writers held up, reading lets them go (and the test fail).
            while (finished.load() < kThreads) Drain(target.read_fd);
            // Joined before draining, so the text read next holds all that the writers got out and
            // nothing is added behind it.
            for (std::thread& thread : threads) thread.join();
            echoed = Drain(target.read_fd);
            // With room again, the next line comes after the note.
            output->Write(kLogLevelInfo, "I", "", "after");
            echoed += Drain(target.read_fd);
            // Has to be read inside this block, while fd 1 still refers to the target.
            flags_after = ::fcntl(STDOUT_FILENO, F_GETFL);
        }
        output.reset();
        target.Close();

        EXPECT_TRUE(prompt);
        EXPECT_EQ(flags_after, flags_before);
        EXPECT_EQ(SplitLines(Read(path_)).size(), static_cast<std::size_t>(kTotal));

        const std::uint64_t dropped = LogFileOutput::GetUnechoedLineCount() - dropped_before;
        EXPECT_GT(dropped, 0u);
        const std::vector<std::string> lines = SplitLines(echoed);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.back(), head + "after");
        // The last lines were dropped with the target full, so the note has to stand directly
        // before "after".
        EXPECT_NE(lines[lines.size() - 2].find(" lines not echoed"), std::string::npos);
        std::uint64_t noted = 0;
        std::size_t whole = 0;
        std::size_t notes = 0;
        std::vector<int> last(kThreads, -1);
        for (std::size_t n = 0; n + 1 < lines.size(); ++n) {
            const std::string& line = lines[n];
            unsigned long long count = 0;
            char rest = 0;
            // sscanf does not report a mismatch in literal text after the last conversion. Reading
            // the final "d" as a character makes the return value 2 only when the whole wording
            // matched.
            if (std::sscanf(line.c_str(), "%llu lines not echoe%c", &count, &rest) == 2 && rest == 'd') {
                noted += count;
                ++notes;
                continue;
            }
            int t = -1;
            int i = -1;
            // The order of the tests matters: the head is compared before sscanf skips over it,
            // and the size check keeps the unsigned subtraction from wrapping.
            const bool is_whole = line.compare(0, head.size(), head) == 0 && line.size() > tail.size() &&
                                  line.compare(line.size() - tail.size(), tail.size(), tail) == 0 &&
                                  std::sscanf(line.c_str() + head.size(), "%d:%d:", &t, &i) == 2 && t >= 0 &&
                                  t < kThreads;
            if (!is_whole) {
                // Only a terminal cuts a line, and the note comes right after it.
                EXPECT_TRUE(c.cuts_lines) << line;
                ASSERT_LT(n + 1, lines.size());
                EXPECT_NE(lines[n + 1].find(" lines not echoed"), std::string::npos) << line;
                continue;
            }
            // Each thread's lines in its order, none twice.
            EXPECT_GT(i, last[t]) << line;
            last[t] = i;
            ++whole;
        }
        // The notes together have to account for every dropped line, so none is left unreported or
        // reported twice.
        EXPECT_EQ(noted, dropped);
        if (c.cuts_lines) {
            // A line cut just before its end looks whole, yet counts as dropped.
            EXPECT_GE(whole + 1 + dropped, static_cast<std::uint64_t>(kTotal));
            // A line missing only its line end counts both as whole and as dropped. Each such cut
            // is followed by a note, so the sum can exceed the total by at most the number of
            // notes.
            EXPECT_LE(whole + 1 + dropped, static_cast<std::uint64_t>(kTotal) + notes);
        } else {
            EXPECT_EQ(whole + 1 + dropped, static_cast<std::uint64_t>(kTotal));
        }
    }
}

// A reader that is gone (before the first line or later) costs the echo, not
// the logging.
TEST_F(LogFileOutputTest, ReaderGoneLoggingGoesOn) {
    IgnoreSigpipe ignore_sigpipe;
    for (const bool closed_at_once : {true, false}) {
        SCOPED_TRACE(closed_at_once ? "closed before the first line" : "closed after it");
        RemoveTree(dir_);
        EchoTarget target = MakePipe();
        ASSERT_GE(target.write_fd, 0);
        const std::uint64_t dropped_before = LogFileOutput::GetUnechoedLineCount();
        auto output = MakeOutput(false);
        std::string echoed;
        {
            StdoutRedirect redirect(target.write_fd);
            if (closed_at_once) ::close(target.read_fd);
            output->Write(kLogLevelInfo, "I", "", "first");
            // The first line is read before the reader goes, which proves that it arrived; only
            // the lines after it can then be lost.
            if (!closed_at_once) echoed = Drain(target.read_fd), ::close(target.read_fd);
            // The descriptor is already closed, so the later Close must skip it.
            target.read_fd = -1;
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t) {
                threads.emplace_back([&] {
                    for (int i = 0; i < 500; ++i) output->Write(kLogLevelInfo, "I", "", "gone " + std::to_string(i));
                });
            }
            for (std::thread& thread : threads) thread.join();
        }
        output.reset();
        target.Close();
        EXPECT_EQ(SplitLines(Read(path_)).size(), 2001u);
        // One line and 4 times 500 make 2001. With the reader gone from the start all of them
        // count as not echoed; otherwise the first one got through and 2000 remain.
        EXPECT_EQ(LogFileOutput::GetUnechoedLineCount() - dropped_before, closed_at_once ? 2001u : 2000u);
        EXPECT_EQ(echoed, closed_at_once ? "" : "test.log [2024-03-05 06:07:08 UTC] [I] first\n");
    }
}

// A line that standard output takes only in part is ended before the note,
// so that the next line starts on a line of its own.
TEST_F(LogFileOutputTest, LineTakenInPartIsEndedBeforeTheNote) {
    EchoTarget target = MakeSocketPair();
    ASSERT_GE(target.write_fd, 0);
    const std::uint64_t dropped_before = LogFileOutput::GetUnechoedLineCount();
    auto output = MakeOutput(false);
    // Far more than a socket buffer holds.
    const std::string big(1024 * 1024, 'b');
    std::string echoed;
    {
        StdoutRedirect redirect(target.write_fd);
        output->Write(kLogLevelInfo, "I", "", big);
        // Makes room, so that the line end, the note and the next line can all go out with the
        // following write.
        echoed = Drain(target.read_fd);
        output->Write(kLogLevelInfo, "I", "", "next");
        echoed += Drain(target.read_fd);
    }
    output->TickForTest();
    target.Close();
    EXPECT_EQ(LogFileOutput::GetUnechoedLineCount() - dropped_before, 1u);
    const std::string head = "test.log [2024-03-05 06:07:08 UTC] [I] ";
    // The leading line end closes the cut line; the note then counts that line as one left out,
    // although part of it was shown.
    const std::string end = "\n1 lines not echoed\n" + head + "next\n";
    ASSERT_GT(echoed.size(), head.size() + end.size());
    // Shorter than the full text, which proves that the big line really was cut and the case was
    // met.
    EXPECT_LT(echoed.size(), head.size() + big.size() + end.size());
    EXPECT_EQ(echoed.compare(0, head.size(), head), 0);
    EXPECT_EQ(echoed.substr(echoed.size() - end.size()), end);
    // After the head comes an unbroken run of "b" up to the closing part, so nothing slipped in
    // between the cut line and its line end.
    EXPECT_EQ(echoed.find_first_not_of('b', head.size()), echoed.size() - end.size());
    // The file has the whole line.
    EXPECT_EQ(Read(path_), "[2024-03-05 06:07:08 UTC] [I] " + big + "\n[2024-03-05 06:07:08 UTC] [I] next\n");
}


// Descriptor 1 is not looked at for every line: pointed elsewhere without
// a word to the echo, it is found by the first write that fails, and the
// lines go to the new target from the next one on (what was left out
// concerned the previous reader: no note).
TEST_F(LogFileOutputTest, ARedirectionIsFoundThroughTheFirstFailedWrite) {
    IgnoreSigpipe ignore_sigpipe;
    const std::string head = "test.log [2024-03-05 06:07:08 UTC] [I] ";
    EchoTarget target = MakePipe();
    ASSERT_GE(target.write_fd, 0);
    auto output = MakeOutput(false);
    std::uint64_t dropped = 0;
    {
        StdoutRedirect redirect(target.write_fd);
        output->Write(kLogLevelInfo, "I", "", "first");
        EXPECT_EQ(Drain(target.read_fd), head + "first\n");
        ::close(target.read_fd);
        target.read_fd = -1;
        // Here fd 1 is replaced directly, without the StdoutEcho::Rebind that StdoutRedirect would
        // call, so the echo learns nothing of it.
        const int file = ::open(capture_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0);
        ::dup2(file, STDOUT_FILENO);
        ::close(file);
        const std::uint64_t dropped_before = LogFileOutput::GetUnechoedLineCount();
        // Still goes to the pipe whose reader is gone; the failure costs this one line and makes
        // the echo look at fd 1 again.
        output->Write(kLogLevelInfo, "I", "", "lost");
        output->Write(kLogLevelInfo, "I", "", "found");
        dropped = LogFileOutput::GetUnechoedLineCount() - dropped_before;
    }
    output.reset();
    target.Close();
    EXPECT_EQ(dropped, 1u);
    EXPECT_EQ(Captured(), head + "found\n");
    // The file has "first", "lost" and "found": the trouble with the echo does not touch it.
    EXPECT_EQ(SplitLines(Read(path_)).size(), 3u);
}

// A batch's lines reach standard output together at its end (or when they
// pass the limit), in order, while another thread's line goes at once; the
// file is not held. Dropped, a batch counts each of its lines.
TEST_F(LogFileOutputTest, ABatchEchoesItsLinesTogether) {
    IgnoreSigpipe ignore_sigpipe;
    const std::string head = "test.log [2024-03-05 06:07:08 UTC] [I] ";
    EchoTarget target = MakePipe();
    ASSERT_GE(target.write_fd, 0);
    auto output = MakeOutput(false);
    std::string during;
    std::string file_during;
    std::string after;
    std::string limit;
    {
        StdoutRedirect redirect(target.write_fd);
        {
            StdoutEcho::Batch batch;
            {
                // Batches nest: the end of the inner one must not send "one", which waits for the
                // outer batch to end.
                StdoutEcho::Batch inner;
                output->Write(kLogLevelInfo, "I", "", "one");
            }
            output->Write(kLogLevelInfo, "I", "", "two");
            // Joined at once, so the line of the other thread is logged before the drain below; a
            // batch holds back only lines of the thread that opened it.
            std::thread([&] { output->Write(kLogLevelInfo, "I", "", "other"); }).join();
            Flush(*output);
            during = Drain(target.read_fd);
            file_during = Read(path_);
        }
        after = Drain(target.read_fd);
        {
            StdoutEcho::Batch batch;
            const std::string line(1000, 'l');
            // Drains after each line until something arrives, so the first text seen is what the
            // batch sent on passing its limit, while the batch was still open.
            while (limit.empty()) {
                output->Write(kLogLevelInfo, "I", "", line);
                limit = Drain(target.read_fd);
            }
            EXPECT_GE(limit.size(), StdoutEcho::kBatchLimit);
            // The text sent at the limit ends with a whole line and does not stop in the middle of
            // one.
            EXPECT_EQ(limit.back(), '\n');
        }
        // Removes what the end of the batch sent, so nothing is left in the pipe.
        Drain(target.read_fd);
    }
    EXPECT_EQ(during, head + "other\n");
    EXPECT_EQ(after, head + "one\n" + head + "two\n");
    // All three lines were in the file after the flush, although two of them had not yet been
    // echoed.
    EXPECT_EQ(SplitLines(file_during).size(), 3u);

    const std::uint64_t dropped_before = LogFileOutput::GetUnechoedLineCount();
    ::close(target.read_fd);
    target.read_fd = -1;
    {
        // Declared before the batch and so destroyed after it: the batch sends its lines while fd
        // 1 still leads to the pipe without a reader.
        StdoutRedirect redirect(target.write_fd);
        StdoutEcho::Batch batch;
        for (int i = 0; i < 5; ++i) output->Write(kLogLevelInfo, "I", "", "gone");
    }
    // The five lines fail as one piece of output, yet the counter has to rise by five and not by
    // one.
    EXPECT_EQ(LogFileOutput::GetUnechoedLineCount() - dropped_before, 5u);
    output.reset();
    target.Close();
}

}  // namespace
}  // namespace orvf
