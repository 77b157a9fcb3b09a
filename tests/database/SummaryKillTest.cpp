// The summary files when the daemon is killed (SIGKILL, the power gone) in
// the middle of a cache write, of the power-off copy card -> flash and of
// the recovery flash -> card: a process of its own (database_summary_kill_
// child) does the work and is killed at a random moment, a few dozen times
// each; then every file reads whole (PRAGMA integrity_check), every row
// committed is there exactly once, and the next start leaves no temporary
// copy behind. The moments are drawn within the work as long as it takes on
// this machine, measured once unkilled: files of a few thousand rows then
// do, and a loaded machine still kills in the middle of the work.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TestRoot.h"
#include "tests/database/SummaryTestSupport.h"

namespace orvf {
namespace {

using namespace summary_test;

constexpr int kRounds = 24;
constexpr int kRowsPerBatch = 40;  // as the child writes them

const char* const kTableText =
    "CREATE TABLE measurement_log (commonId VARCHAR(38), time VARCHAR(19), physicalId VARCHAR(4), branchNo "
    "VARCHAR(2), valueId VARCHAR(32), value REAL, scale INTEGER, fs INTEGER, deviceId INTEGER, sent BOOLEAN "
    "DEFAULT 0, PRIMARY KEY (commonId, time));";

std::string ChildPath() {
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
    return path.substr(0, path.rfind('/') + 1) + "database_summary_kill_child";
}

// The program that serves the work (database_summary_kill_child): its
// stdin, and its stdout read line by line.
class WorkServer {
public:
    WorkServer() {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0) return;
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return;
        }
        const std::string program = ChildPath();
        char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::execv(program.c_str(), argv);
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    // The end of its input ends it (and a worker still running).
    ~WorkServer() {
        if (in_ >= 0) ::close(in_);
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    WorkServer(const WorkServer&) = delete;
    WorkServer& operator=(const WorkServer&) = delete;

    bool Started() const { return pid_ > 0 && in_ >= 0 && out_ >= 0; }
    bool Send(const std::string& line) {
        const std::string text = line + "\n";
        return ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // The next line, "" at its end or after the deadline.
    std::string ReadLine(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto end = buffer_.find('\n');
            if (end != std::string::npos) {
                const std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) return "";
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[256];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return "";
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
};

// One worker of the server doing a command, its progress read line by line.
class Child {
public:
    Child(WorkServer& server, const std::string& command) : server_(server) {
        if (!server_.Started() || !server_.Send(command)) return;
        const std::string line = server_.ReadLine(kGenerous);
        if (line.rfind("pid ", 0) == 0) pid_ = std::stol(line.substr(4));
    }
    ~Child() { KillAndDrain(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return pid_ > 0; }
    // The worker's next line, "" once it has ended or after the deadline.
    std::string ReadLine(std::chrono::milliseconds timeout = kGenerous) {
        if (ended_ || pid_ <= 0) return "";
        const std::string line = server_.ReadLine(timeout);
        const std::string end = "end " + std::to_string(pid_) + " ";
        if (line.rfind(end, 0) == 0) {
            ended_ = true;
            killed_ = line.substr(end.size()) == "killed";
            return "";
        }
        return line;
    }
    // Every line it wrote before it died.
    std::vector<std::string> KillAndDrain() {
        std::vector<std::string> lines;
        if (pid_ <= 0 || asked_) return lines;
        asked_ = server_.Send("kill");
        for (std::string line = ReadLine(); !line.empty(); line = ReadLine()) lines.push_back(line);
        return lines;
    }
    // It ended by the kill, not by itself.
    bool Killed() const { return killed_; }

private:
    static constexpr std::chrono::milliseconds kGenerous{30000};

    WorkServer& server_;
    long pid_ = -1;
    bool asked_ = false;
    bool ended_ = false;
    bool killed_ = false;
};

class SummaryKillTest : public SummaryTest {
protected:
    SummaryKillTest() : SummaryTest("2024-05-01 10:00:00") {}

    void SetUp() override {
        SummaryTest::SetUp();
        ASSERT_EQ(::access(ChildPath().c_str(), X_OK), 0) << ChildPath() << ": build database_summary_kill_child";
        // In the test's root.
        server_ = std::make_unique<WorkServer>();
        ASSERT_TRUE(server_->Started());
    }
    void TearDown() override {
        server_.reset();
        SummaryTest::TearDown();
    }

    // A moment between the two.
    std::chrono::microseconds RandomDelay(std::chrono::microseconds from, std::chrono::microseconds to) {
        return std::chrono::microseconds(
            std::uniform_int_distribution<std::int64_t>(from.count(), std::max(from, to).count())(random_));
    }
    static std::chrono::microseconds Since(std::chrono::steady_clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    }

    // Temporary copies in a folder.
    static int TemporaryCopies(const std::string& folder) {
        int count = 0;
        for (const std::string& name : Names(folder)) count += name.find(".db.tmp") != std::string::npos ? 1 : 0;
        return count;
    }

    std::mt19937 random_{std::random_device{}()};
    std::unique_ptr<WorkServer> server_;
};

// Killed during cache writes: each batch is in the file whole or not at
// all, and every batch the child saw committed is there once.
TEST_F(SummaryKillTest, AKillDuringAWriteLosesNoCommittedRow) {
    const std::string card_file = CardFile(DayName("20240501"));
    // How long a batch takes here: the child's first ten, unkilled.
    std::chrono::microseconds batch{0};
    {
        Child child(*server_, "write 1");
        ASSERT_TRUE(child.Started());
        ASSERT_EQ(child.ReadLine(), "1");
        const auto start = std::chrono::steady_clock::now();
        for (int i = 2; i <= 11; ++i) ASSERT_EQ(child.ReadLine(), std::to_string(i));
        batch = Since(start) / 10;
    }
    long next = static_cast<long>(CountRows(card_file) / kRowsPerBatch) + 1;
    long committed = next - 1;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Child child(*server_, "write " + std::to_string(next));
        ASSERT_TRUE(child.Started());
        ASSERT_EQ(child.ReadLine(), std::to_string(next));  // one batch at least
        std::this_thread::sleep_for(RandomDelay(std::chrono::microseconds(0), batch));
        for (const std::string& line : child.KillAndDrain()) committed = std::stol(line);
        if (committed < next) committed = next;
        ASSERT_TRUE(child.Killed());

        // Whole, the rows, no key twice, no batch in part.
        std::istringstream checks(Sqlite(
            card_file, "PRAGMA integrity_check; SELECT COUNT(*) FROM measurement_log; SELECT COUNT(*) FROM (SELECT "
                       "commonId, time FROM measurement_log GROUP BY 1, 2 HAVING COUNT(*) > 1); SELECT COUNT(*) FROM "
                       "(SELECT time FROM measurement_log GROUP BY 1 HAVING COUNT(*) <> " +
                           std::to_string(kRowsPerBatch) + ");"));
        std::string integrity, counted, twice, partial;
        std::getline(checks, integrity);
        std::getline(checks, counted);
        std::getline(checks, twice);
        std::getline(checks, partial);
        ASSERT_EQ(integrity, "ok");
        const int rows = std::stoi(counted);
        // The batch on its way when the kill came may have committed
        // before the child could say so.
        const int whole = static_cast<int>(committed) * kRowsPerBatch;
        ASSERT_TRUE(rows == whole || rows == whole + kRowsPerBatch) << rows << " rows, " << committed << " batches";
        EXPECT_EQ(twice, "0");
        EXPECT_EQ(partial, "0");
        committed = rows / kRowsPerBatch;
        next = committed + 1;
    }
}

// Killed during the power-off copy card -> flash, again and again: the
// card's file is untouched, a flash file is a whole copy or not there, and
// the next start removes the temporary copy a kill left.
TEST_F(SummaryKillTest, AKillDuringThePowerOffCopyLeavesWholeFiles) {
    const std::string card_file = CardFile(DayName("20240501"));
    Sqlite(card_file, std::string(kTableText) +
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) INSERT INTO "
                          "measurement_log (commonId, time, value) SELECT 'c' || i, '2024-05-01 09:00:00', i FROM n;");
    const std::string rows = "SELECT commonId, value FROM measurement_log ORDER BY 1;";
    const std::string whole_rows = "PRAGMA integrity_check; " + rows;
    const std::string content = Sqlite(card_file, rows);
    const std::string flash_file = FlashFile(DayName("20240501"));
    // How long the first copy takes to end from the child's start, and each
    // copy after it, here.
    std::chrono::microseconds first{0};
    std::chrono::microseconds copy{0};
    {
        const auto start = std::chrono::steady_clock::now();
        Child child(*server_, "backup");
        ASSERT_TRUE(child.Started());
        ASSERT_EQ(child.ReadLine(), "c");
        first = Since(start);
        for (int i = 0; i < 5; ++i) ASSERT_EQ(child.ReadLine(), "c");
        copy = (Since(start) - first) / 5;
    }
    // The rounds start without a copy, as the measuring child found it.
    ASSERT_TRUE(FileUtil::RemoveAllFiles(FlashFolder()));
    int left_behind = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto start = std::chrono::steady_clock::now();
        Child child(*server_, "backup");
        ASSERT_TRUE(child.Started());
        if (round % 2 == 0) {
            // During a copy over the last one.
            ASSERT_EQ(child.ReadLine(), "c");
            std::this_thread::sleep_for(RandomDelay(std::chrono::microseconds(0), copy));
        } else {
            // During the first copy, or before it.
            std::this_thread::sleep_for(RandomDelay(first - copy, first) - Since(start));
        }
        child.KillAndDrain();
        ASSERT_TRUE(child.Killed());

        left_behind += TemporaryCopies(FlashFolder());
        // Whole, with every row (one run of the sqlite3 program each).
        if (FileUtil::Exists(flash_file)) {
            EXPECT_EQ(Sqlite(flash_file, whole_rows), "ok\n" + content);
        }
        // The next start: the flash rows merged back change nothing.
        TestRoot::ResetSingletons();
        LogEverything();
        Db()->RecoverSummaryDatabase();
        EXPECT_EQ(TemporaryCopies(FlashFolder()), 0);
        EXPECT_EQ(TemporaryCopies(CardFolder()), 0);
        EXPECT_EQ(Sqlite(card_file, whole_rows), "ok\n" + content);
    }
    RecordProperty("temporary_copies_left", left_behind);
    // Some kills came in the middle of a copy (about half of them do).
    EXPECT_GT(left_behind, 0);
}

// Killed during the recovery flash -> card: the card's file holds its own
// rows, with the flash rows merged in whole or not at all, and as long as
// they are not in, the flash file and the marker are still there; the next
// start finishes the work. Every third round there is no card file, and
// the recovery copies.
TEST_F(SummaryKillTest, AKillDuringTheRecoveryLosesNoRow) {
    const std::string card_file = CardFile(DayName("20240501"));
    const std::string flash_file = FlashFile(DayName("20240501"));
    // The files of each round, made once.
    const std::string card_model = root_.Path() + "/card_model.db";
    const std::string flash_model = root_.Path() + "/flash_model.db";
    Sqlite(card_model, std::string(kTableText) +
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) INSERT INTO "
                           "measurement_log (commonId, time, value, sent) SELECT 'c' || i, '2024-05-01 09:00:00', i, "
                           "1 FROM n UNION ALL SELECT 'o' || i, '2024-05-01 09:00:00', 1, 1 FROM n WHERE i <= 50;");
    Sqlite(flash_model, std::string(kTableText) +
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) INSERT "
                            "INTO measurement_log (commonId, time, value, sent) SELECT 'f' || i, '2024-05-01 09:00:00', "
                            "i, 0 FROM n UNION ALL SELECT 'o' || i, '2024-05-01 09:00:00', 9, 0 FROM n WHERE i <= 50;");
    const std::string count = "SELECT COUNT(*), SUM(commonId LIKE 'c%'), SUM(commonId LIKE 'f%'), "
                              "SUM(commonId LIKE 'o%' AND value = 1 AND sent = 1), SUM(commonId LIKE 'o%' AND value = 9) "
                              "FROM measurement_log;";
    const std::string card_only = "350|300|0|50|0\n";
    const std::string merged = "2350|300|2000|50|0\n";
    const std::string copied = "2050|0|2000|0|50\n";
    const auto lay_out = [&](bool with_card) {
        FileUtil::RemoveFile(card_file, false);
        if (with_card) {
            ASSERT_TRUE(FileUtil::CopyFile(card_model, card_file));
        }
        ASSERT_TRUE(FileUtil::CopyFile(flash_model, flash_file));
        WriteFile(FlashFile("success"), "");
    };
    // How long a recovery with a card file takes here, unkilled.
    std::chrono::microseconds work{0};
    {
        lay_out(true);
        Child child(*server_, "recover");
        ASSERT_TRUE(child.Started());
        ASSERT_EQ(child.ReadLine(), "s");
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(child.ReadLine(std::chrono::milliseconds(60000)), "d");
        work = Since(start);
    }
    int interrupted = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool with_card = round % 3 != 2;
        lay_out(with_card);

        Child child(*server_, "recover");
        ASSERT_TRUE(child.Started());
        ASSERT_EQ(child.ReadLine(), "s");
        std::this_thread::sleep_for(RandomDelay(std::chrono::microseconds(0), work));
        const std::vector<std::string> lines = child.KillAndDrain();
        const bool finished = !lines.empty() && lines.back() == "d";
        interrupted += finished ? 0 : 1;

        // Whole, and its rows (one run of the sqlite3 program each).
        const std::string checked = "PRAGMA integrity_check; " + count;
        const std::string card = FileUtil::Exists(card_file) ? Sqlite(card_file, checked) : "";
        const bool in = card == "ok\n" + (with_card ? merged : copied);
        if (!card.empty()) {
            EXPECT_TRUE(in || card == "ok\n" + card_only) << card;
        } else {
            EXPECT_FALSE(with_card);
        }
        if (!in) {
            EXPECT_TRUE(FileUtil::Exists(flash_file));
            EXPECT_TRUE(FileUtil::Exists(FlashFile("success")));
        }
        // The next start.
        TestRoot::ResetSingletons();
        LogEverything();
        Db()->RecoverSummaryDatabase();
        EXPECT_EQ(Sqlite(card_file, checked), "ok\n" + (with_card ? merged : copied));
        // Nothing on the flash is recovered a second time: a start killed
        // while it removed the recovered copies may leave some of them, or
        // the marker, but never a copy under its marker; no temporary copy.
        const std::vector<std::string> flash_left = Names(FlashFolder());
        bool marker_left = false;
        bool copy_left = false;
        for (const std::string& name : flash_left) {
            marker_left = marker_left || name == "success";
            copy_left = copy_left || name == FileUtil::GetFileName(flash_file);
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        }
        EXPECT_FALSE(marker_left && copy_left);
        EXPECT_EQ(Names(CardFolder()), (std::vector<std::string>{DayName("20240501")}));
    }
    RecordProperty("recoveries_interrupted", interrupted);
    EXPECT_GT(interrupted, 0);
}

}  // namespace
}  // namespace orvf
