// The daemon's summary file work in a process of its own, for the tests
// that kill it with SIGKILL on the way: the ORVF_ROOT of the test, the
// clock fixed at 2024-05-01 10:00:00 UTC. Tells its progress on stdout, one
// line at a time, each written once the step is done:
//   write FIRST  batches FIRST, FIRST+1, ... of kRowsPerBatch rows, each
//                written to the card in one cache write; "N" once batch N
//                is committed. Runs until killed.
//   backup       the power-off copy card -> flash again and again; "c"
//                after each. Runs until killed.
//   recover      "s", then the recovery flash -> card at start-up, then "d".

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "database/SummaryDatabase.h"
#include "foundation/Clock.h"
#include "foundation/FileUtil.h"
#include "foundation/TimeStamp.h"

namespace {

constexpr int kRowsPerBatch = 40;

void Say(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) std::_Exit(3);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace orvf;
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    Clock::Set(TimeStamp::ParseDateTime("2024-05-01 10:00:00")->GetTimestamp());
    SummaryDatabase* db = SummaryDatabase::GetInstance();
    if (mode == "write" && argc == 3) {
        for (long batch = std::atol(argv[2]);; ++batch) {
            // One summary time per batch, a second apart.
            const auto time = std::make_unique<TimeStamp>(Clock::Now() + batch * 1000000);
            for (int i = 0; i < kRowsPerBatch; ++i) {
                db->AddCacheLogDat(*time, "0101", "01", static_cast<double>(batch * 1000 + i),
                                   "v" + std::to_string(i), 2, 0, 1);
            }
            if (!db->WriteCacheLogDat(std::make_unique<TimeStamp>(*time))) return 4;
            Say(std::to_string(batch));
        }
    }
    if (mode == "backup") {
        FileUtil::GetInstance()->SetDbWriteEnable(false);
        for (;;) {
            if (!db->BackupSummaryDatabase()) return 4;
            Say("c");
        }
    }
    if (mode == "recover") {
        Say("s");
        db->RecoverSummaryDatabase();
        Say("d");
        return 0;
    }
    return 2;
}
