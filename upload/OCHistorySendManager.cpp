/*
 * Supplies the output-control side of the history upload: the log texts, the check before a start,
 * the database queries and the server call. The passes themselves are run by HistorySendManager,
 * which calls the overrides here. LoadPass fills rows_, and the row numbers given to the other
 * overrides are indexes into it, so they hold only until the next LoadPass.
 */
#include "upload/OCHistorySendManager.h"

#include "database/OCHistoryDatabase.h"
#include "foundation/LoggerLog.h"
#include "upload/UploadCoreServices.h"

namespace orvf {

namespace {

HistorySendManager::Texts OcTexts() {
    HistorySendManager::Texts texts;
    texts.to_cloud = "SendOutputControlHistoryToCloud";
    texts.unsent_start = "SendUnsentOutputControlHistory";
    texts.pass_start = "Snd his list latest 1000";
    texts.timeout = "Snd His tmout.";
    texts.failure = "Snd His fail. ";
    texts.range = "Snd output his start-end:";
    texts.success = "Snd his list Success";
    texts.pass_exception = "SendOutputControlHistory";
    return texts;
}

}  // namespace

OCHistorySendManager::OCHistorySendManager() : HistorySendManager("OCHisSndMgr", kChunkRows, OcTexts()) {}

// Shutdown has to be called in this body: once it ends, rows_ is destroyed and virtual calls no
// longer reach the overrides of this class.
OCHistorySendManager::~OCHistorySendManager() { Shutdown(); }

OCHistorySendManager* OCHistorySendManager::GetInstance() { return Singleton<OCHistorySendManager>::Get(); }

void OCHistorySendManager::ResetInstanceForTest() { Singleton<OCHistorySendManager>::Reset(); }

// Refuses the start, with an error in the log, unless the registered core services report that
// this history is uploaded.
bool OCHistorySendManager::IsStartAllowed() {
    if (UploadCoreServices::GetRegistered()->IsOutputControlHistoryUploaded()) return true;
    LoggerLog::Error(Tag(), "SendOutputControlHistoryToCloud fail. SCCtl disable, OCtl disable.");
    return false;
}

std::size_t OCHistorySendManager::LoadPass(bool unsent_only) {
    // Rows of the former pass must go first, or their indexes could be mixed with those of the new
    // one.
    rows_.clear();
    if (unsent_only) {
        OCHistoryDatabase::GetInstance()->SelectOutputControlHistorySentFlagFalse(rows_);
    } else {
        OCHistoryDatabase::GetInstance()->SelectOutputControlHistory(rows_);
    }
    return rows_.size();
}

bool OCHistorySendManager::HasLatest() {
    std::vector<std::shared_ptr<OutputControlHistoryData>> latest;
    OCHistoryDatabase::GetInstance()->GetLatestOutputControlHistory(latest);
    return !latest.empty();
}

std::string OCHistorySendManager::DateOf(std::size_t row) const { return rows_[row]->date; }

bool OCHistorySendManager::IsReadable(std::size_t row) const { return IsReadableDate(rows_[row]->date); }

// Joins date and rate, so two rows of the same date with different rates have different keys.
std::string OCHistorySendManager::KeyOf(std::size_t row) const {
    return rows_[row]->date + "|" + std::to_string(rows_[row]->rate);
}

ServerSendManager::ResultFuture OCHistorySendManager::SendRows(const std::vector<std::size_t>& rows) {
    return ServerSendManager::GetInstance()->SendUpdateOutputControlHistory(Pick(rows_, rows));
}

// Picks from rows_ by index just as SendRows does, so the same indexes flag the very rows that
// were sent, provided rows_ was not reloaded in between.
bool OCHistorySendManager::MarkSent(const std::vector<std::size_t>& rows) {
    return OCHistoryDatabase::GetInstance()->UpdateSentFlag(Pick(rows_, rows), true);
}

}  // namespace orvf
