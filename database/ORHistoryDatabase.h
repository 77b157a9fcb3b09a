#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/HistoryDatabase.h"
#include "database/OvgrRprHistoryData.h"
#include "foundation/Singleton.h"

namespace orvf {

class TimeStamp;

// The relay history: each operation of the OVGR, RPR and UPR protection
// relays, kept in one file ("ovgr_rpr_history.db", table ovgr_rpr_history)
// for the upload to the cloud server. A row is inserted open at a detection
// and gets its release time when the relay's contact is released; rows still
// open carry the backward-flow state across a restart.
//
// The table is keyed by the detection time alone, as the files in the field
// are: two relay events detected within the same second cannot both be
// stored, and the second insert fails.
//
// Closing an event makes it unsent again, so it is uploaded once more with
// its release. Sent flags are set only on the rows that were uploaded,
// matched by their detection time, type and release time: a row released
// while its open state was being uploaded stays unsent.
//
// Rows older than OvgrRprHistoryRetensionCycle days go when the instance is
// built, open ones too; a file of an older table layout is moved aside under
// its dated name and replaced by a fresh one. Every operation takes the class
// lock for its whole run; while database writes are switched off the file is
// not reached.
class ORHistoryDatabase : public HistoryDatabase {
public:
    using RowList = std::vector<std::shared_ptr<OvgrRprHistoryData>>;

    // Relay event types, also the codes of the backward-flow state.
    static constexpr std::int32_t kTypeOvgr = 1;
    static constexpr std::int32_t kTypeRpr = 2;
    static constexpr std::int32_t kTypeUpr = 3;

    ~ORHistoryDatabase() override;

    static ORHistoryDatabase* GetInstance();
    static void ResetInstanceForTest();

    // ---- Events ----
    // All rows in one transaction, or none (an empty release time is stored
    // as NULL): true when every row was inserted or there was none.
    bool InsertOvgrRprHistory(const RowList& rows);
    // Closes every open event (every type) with the release time and sets
    // its flag; a missing file is left alone.
    void UpdateRecoverDateAndSentFlag(const std::shared_ptr<TimeStamp>& recover, bool sent);
    // The same for the open events of one type.
    void UpdateRecoverDateAndSentFlag(std::int32_t type, const std::shared_ptr<TimeStamp>& recover, bool sent);

    // ---- Reads (appended to the caller's list; a missing file reads nothing
    // and is not created; rows without a detection time or of another type
    // than 1 to 3 are skipped) ----
    // The open events, oldest first.
    void SelectOvgrRprHistoryNonSetRecoverDate(RowList& rows);
    // The newest row.
    void GetLatestOvgrRprHistory(RowList& rows);
    // The 100 newest rows, newest first.
    void SelectOvgrRprHistory(RowList& rows);
    // The 100 newest unsent rows, newest first.
    void SelectOvgrRprHistorySentFlagFalse(RowList& rows);

    // ---- Sent flags ----
    // Sets the flag on each given row still holding the detection time, type
    // and release time given. True when the update ran (also when no row
    // matched or none was given); false without a file.
    bool UpdateSentFlag(const RowList& rows, bool sent);
    // Empties the table: true when the rows are gone or there is no file.
    bool DeleteAllORHistory();

    // Deletes the rows older than the retention (at construction).
    void DeleteOldORHistory();

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    ORHistoryDatabase();

    // Rows of the select (its condition after WHERE, or none), in the order
    // given, at most limit of them (none: no limit). kept_only: the query
    // itself leaves out the rows that are not kept.
    void Select(const std::string& operation, const std::string& condition, const std::string& order, int limit,
                RowList& rows, bool kept_only = false);
    // Closes the open events; with a type only those of the type.
    void CloseOpenEvents(const std::int32_t* type, const std::shared_ptr<TimeStamp>& recover, bool sent);
};

}  // namespace orvf
