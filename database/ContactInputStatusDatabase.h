#pragma once

#include <memory>
#include <string>
#include <vector>

#include "database/ContactInputStatusData.h"
#include "database/DatabaseManager.h"
#include "database/DatabaseSession.h"
#include "foundation/Singleton.h"

namespace Poco {
namespace Data {
class Session;
}
}  // namespace Poco

namespace orvf {

class TimeStamp;

// The day's last state of contact inputs 1 to 9, for the command that asks
// for it: one file ("contact_input_status.db", table contact_input_status)
// with exactly the nine rows 1 to 9, updated at each change of an input and
// cleared at the change of the local date. A file that lacks some of the
// rows gets them back, empty, whenever its session is opened.
//
// The rows are also kept in memory as a list that is replaced as a whole at
// every reload; readers get a copy and never see a list change under them.
// Every operation takes the class lock for its whole run; while database
// writes are switched off the file is not reached and the list keeps its
// content.
class ContactInputStatusDatabase : public DatabaseManager {
public:
    using StatusDataList = std::vector<std::shared_ptr<ContactInputStatusData>>;

    // Rows of the table, numbered from 1.
    static constexpr int kRowCount = 9;

    ~ContactInputStatusDatabase() override;

    static ContactInputStatusDatabase* GetInstance();
    static void ResetInstanceForTest();

    // The input's row takes the time (UTC text) and the state, then the list
    // is reloaded. A number outside 1 to 9 changes nothing and still
    // succeeds. False when the file could not be opened or written.
    bool UpdateInfo(int number, const std::shared_ptr<TimeStamp>& time, bool on);
    // Empties the time and state of every row, then reloads the list.
    void ClearAllData();
    // Reloads the list from the file; on failure the previous list stays.
    void UpdateStatusData();
    // A copy of the list (the records are shared); empty before the first
    // load.
    StatusDataList GetStatusDataList();

    // Puts back the missing rows of 1 to 9, empty, then reloads the list.
    bool InsertInitData();
    bool InitDataBaseFile(const std::string& path);
    std::string GetDataBaseFilePath();

    // Tests: the open session.
    DatabaseSession& SessionForTest() { return session_; }

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    ContactInputStatusDatabase();

    // Makes the table and puts back missing rows, on a new session.
    void CreateTable(Poco::Data::Session& session);
    // Inserts the rows 1 to 9 that are missing, in one transaction.
    bool InsertMissingRows(Poco::Data::Session& session);

    DatabaseSession session_;
    std::shared_ptr<const StatusDataList> status_data_list_;
};

}  // namespace orvf
