/*
 * Supplies the relay side of the history upload: log texts, database queries, row checks and the
 * server call, while HistorySendManager runs the passes. LoadPass fills rows_ and the other
 * overrides address it by index. Unlike the output-control manager, this class adds no start check
 * of its own.
 */
#include "upload/ORHistorySendManager.h"

#include "database/ORHistoryDatabase.h"

namespace orvf {

namespace {

HistorySendManager::Texts OrTexts() {
    HistorySendManager::Texts texts;
    texts.to_cloud = "SendOvgrRprHistoryToCloud";
    texts.unsent_start = "SendUnsentOvgrRprHistory";
    texts.pass_start = "Snd OVGR RPR UPR his list latest 100";
    texts.no_rows = "Snd OVGR RPR UPR his list no data";
    texts.timeout = "Snd His tm out.";
    texts.failure = "Snd OVGR RPR UPR His fail. ";
    texts.range = "Snd OVGR RPR UPR his start-end:";
    texts.success = "Snd OVGR RPR UPR his list Success";
    texts.pass_exception = "SendOvgrRprHistory";
    return texts;
}

}  // namespace

ORHistorySendManager::ORHistorySendManager() : HistorySendManager("ORHisSndMgr", kChunkRows, OrTexts()) {}

// Called here while rows_ and the overrides still exist; after this body the base part can no
// longer reach them.
ORHistorySendManager::~ORHistorySendManager() { Shutdown(); }

ORHistorySendManager* ORHistorySendManager::GetInstance() { return Singleton<ORHistorySendManager>::Get(); }

void ORHistorySendManager::ResetInstanceForTest() { Singleton<ORHistorySendManager>::Reset(); }

std::size_t ORHistorySendManager::LoadPass(bool unsent_only) {
    // Indexes handed out for an earlier pass are void from here on.
    rows_.clear();
    if (unsent_only) {
        ORHistoryDatabase::GetInstance()->SelectOvgrRprHistorySentFlagFalse(rows_);
    } else {
        ORHistoryDatabase::GetInstance()->SelectOvgrRprHistory(rows_);
    }
    return rows_.size();
}

// Asks the database directly and leaves rows_ alone, so it does not disturb a loaded pass.
bool ORHistorySendManager::HasLatest() {
    std::vector<std::shared_ptr<OvgrRprHistoryData>> latest;
    ORHistoryDatabase::GetInstance()->GetLatestOvgrRprHistory(latest);
    return !latest.empty();
}

std::string ORHistorySendManager::DateOf(std::size_t row) const { return rows_[row]->error_date; }

// Both dates must pass for the row to be readable. The release date can be empty while an event is
// open, and it is checked with a different flag from the start date.
bool ORHistorySendManager::IsReadable(std::size_t row) const {
    return IsReadableDate(rows_[row]->error_date) && IsReadableDate(rows_[row]->recover_date, true);
}

// The release date is part of the key, so an open event and the same event after its release
// differ. With start D, type T and release R the key changes from D|T| to D|T|R.
std::string ORHistorySendManager::KeyOf(std::size_t row) const {
    return rows_[row]->error_date + "|" + std::to_string(rows_[row]->error_type) + "|" + rows_[row]->recover_date;
}

ServerSendManager::ResultFuture ORHistorySendManager::SendRows(const std::vector<std::size_t>& rows) {
    return ServerSendManager::GetInstance()->SendUpdateOvgrUprRprHistory(Pick(rows_, rows));
}

bool ORHistorySendManager::MarkSent(const std::vector<std::size_t>& rows) {
    return ORHistoryDatabase::GetInstance()->UpdateSentFlag(Pick(rows_, rows), true);
}

}  // namespace orvf
