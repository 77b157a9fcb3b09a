// The summary files when the daemon is killed (SIGKILL, the power gone) in
// the middle of a cache write, of the power-off copy card -> flash and of
// the recovery flash -> card: a process of its own (database_summary_kill_
// child) does the work and is killed at a random moment, a few dozen times
// each; then every file reads whole (PRAGMA integrity_check), every row
// committed is there exactly once, and the next start leaves no temporary
// copy behind.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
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

// The child, its stdout read line by line.
class Child {
public:
    explicit Child(const std::vector<std::string>& args) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        const std::string program = ChildPath();
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        fd_ = out[0];
    }
    ~Child() {
        Kill();
        if (fd_ >= 0) ::close(fd_);
    }

    bool Started() const { return pid_ > 0 && fd_ >= 0; }
    // The next line, "" at its end or after the deadline.
    std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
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
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[256];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0) return "";
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // Every line it wrote before it died.
    std::vector<std::string> KillAndDrain() {
        Kill();
        std::vector<std::string> lines;
        for (std::string line = ReadLine(std::chrono::milliseconds(2000)); !line.empty();
             line = ReadLine(std::chrono::milliseconds(2000))) {
            lines.push_back(line);
        }
        return lines;
    }
    bool Killed() const { return killed_; }

private:
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        killed_ = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::string buffer_;
    bool killed_ = false;
};

class SummaryKillTest : public SummaryTest {
protected:
    SummaryKillTest() : SummaryTest("2024-05-01 10:00:00") {}

    void SetUp() override {
        SummaryTest::SetUp();
        ASSERT_EQ(::access(ChildPath().c_str(), X_OK), 0) << ChildPath() << ": build database_summary_kill_child";
    }

    // A moment within the child's work.
    std::chrono::microseconds RandomDelay(int max_microseconds) {
        return std::chrono::microseconds(std::uniform_int_distribution<int>(0, max_microseconds)(random_));
    }

    // Temporary copies in a folder.
    static int TemporaryCopies(const std::string& folder) {
        int count = 0;
        for (const std::string& name : Names(folder)) count += name.find(".db.tmp") != std::string::npos ? 1 : 0;
        return count;
    }

    std::mt19937 random_{std::random_device{}()};
};

// Killed during cache writes: each batch is in the file whole or not at
// all, and every batch the child saw committed is there once.
TEST_F(SummaryKillTest, AKillDuringAWriteLosesNoCommittedRow) {
    const std::string card_file = CardFile(DayName("20240501"));
    long next = 1;
    long committed = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Child child({"write", std::to_string(next)});
        ASSERT_TRUE(child.Started());
        ASSERT_EQ(child.ReadLine(), std::to_string(next));  // one batch at least
        std::this_thread::sleep_for(RandomDelay(20000));
        for (const std::string& line : child.KillAndDrain()) committed = std::stol(line);
        if (committed < next) committed = next;
        ASSERT_TRUE(child.Killed());

        ASSERT_EQ(Sqlite(card_file, "PRAGMA integrity_check;"), "ok\n");
        const int rows = CountRows(card_file);
        // The batch on its way when the kill came may have committed
        // before the child could say so.
        const int whole = static_cast<int>(committed) * kRowsPerBatch;
        ASSERT_TRUE(rows == whole || rows == whole + kRowsPerBatch) << rows << " rows, " << committed << " batches";
        EXPECT_EQ(Sqlite(card_file, "SELECT COUNT(*) FROM (SELECT commonId, time FROM measurement_log GROUP BY 1, 2 "
                                    "HAVING COUNT(*) > 1);"),
                  "0\n");
        EXPECT_EQ(Sqlite(card_file, "SELECT COUNT(*) FROM (SELECT time FROM measurement_log GROUP BY 1 HAVING "
                                    "COUNT(*) <> " + std::to_string(kRowsPerBatch) + ");"),
                  "0\n");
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
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) INSERT INTO "
                          "measurement_log (commonId, time, value) SELECT 'c' || i, '2024-05-01 09:00:00', i FROM n;");
    const std::string content = Sqlite(card_file, "SELECT commonId, value FROM measurement_log ORDER BY 1;");
    const std::string flash_file = FlashFile(DayName("20240501"));
    int left_behind = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Child child({"backup"});
        ASSERT_TRUE(child.Started());
        if (round % 2 == 0) {
            ASSERT_EQ(child.ReadLine(), "c");
        }  // else killed during its first copy, maybe
        std::this_thread::sleep_for(RandomDelay(30000));
        child.KillAndDrain();
        ASSERT_TRUE(child.Killed());

        left_behind += TemporaryCopies(FlashFolder());
        if (FileUtil::Exists(flash_file)) {
            EXPECT_EQ(Sqlite(flash_file, "PRAGMA integrity_check;"), "ok\n");
            EXPECT_EQ(Sqlite(flash_file, "SELECT commonId, value FROM measurement_log ORDER BY 1;"), content);
        }
        // The next start: the flash rows merged back change nothing.
        TestRoot::ResetSingletons();
        LogEverything();
        Db()->RecoverSummaryDatabase();
        EXPECT_EQ(TemporaryCopies(FlashFolder()), 0);
        EXPECT_EQ(TemporaryCopies(CardFolder()), 0);
        EXPECT_EQ(Sqlite(card_file, "PRAGMA integrity_check;"), "ok\n");
        EXPECT_EQ(Sqlite(card_file, "SELECT commonId, value FROM measurement_log ORDER BY 1;"), content);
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
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) INSERT INTO "
                           "measurement_log (commonId, time, value, sent) SELECT 'c' || i, '2024-05-01 09:00:00', i, "
                           "1 FROM n UNION ALL SELECT 'o' || i, '2024-05-01 09:00:00', 1, 1 FROM n WHERE i <= 500;");
    Sqlite(flash_model, std::string(kTableText) +
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) INSERT "
                            "INTO measurement_log (commonId, time, value, sent) SELECT 'f' || i, '2024-05-01 09:00:00', "
                            "i, 0 FROM n UNION ALL SELECT 'o' || i, '2024-05-01 09:00:00', 9, 0 FROM n WHERE i <= 500;");
    const std::string count = "SELECT COUNT(*), SUM(commonId LIKE 'c%'), SUM(commonId LIKE 'f%'), "
                              "SUM(commonId LIKE 'o%' AND value = 1 AND sent = 1), SUM(commonId LIKE 'o%' AND value = 9) "
                              "FROM measurement_log;";
    const std::string card_only = "3500|3000|0|500|0\n";
    const std::string merged = "23500|3000|20000|500|0\n";
    const std::string copied = "20500|0|20000|0|500\n";
    int interrupted = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool with_card = round % 3 != 2;
        FileUtil::RemoveFile(card_file, false);
        if (with_card) {
            ASSERT_TRUE(FileUtil::CopyFile(card_model, card_file));
        }
        ASSERT_TRUE(FileUtil::CopyFile(flash_model, flash_file));
        WriteFile(FlashFile("success"), "");

        Child child({"recover"});
        ASSERT_TRUE(child.Started());
        ASSERT_EQ(child.ReadLine(), "s");
        std::this_thread::sleep_for(RandomDelay(60000));
        const std::vector<std::string> lines = child.KillAndDrain();
        const bool finished = !lines.empty() && lines.back() == "d";
        interrupted += finished ? 0 : 1;

        const bool in = FileUtil::Exists(card_file) &&
                        Sqlite(card_file, count) == (with_card ? merged : copied);
        if (FileUtil::Exists(card_file)) {
            EXPECT_EQ(Sqlite(card_file, "PRAGMA integrity_check;"), "ok\n");
            EXPECT_EQ(Sqlite(card_file, count), in ? (with_card ? merged : copied) : card_only);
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
        EXPECT_EQ(Sqlite(card_file, "PRAGMA integrity_check;"), "ok\n");
        EXPECT_EQ(Sqlite(card_file, count), with_card ? merged : copied);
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
