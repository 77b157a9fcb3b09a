#pragma once

namespace orvf {

// The last state of each contact input. Stand-in: no table yet; the
// database subsystem fills it in.
class ContactInputStatusDatabase {
public:
    virtual ~ContactInputStatusDatabase();

    static ContactInputStatusDatabase* GetInstance();
    static void ResetInstanceForTest();

    // Reloads the in-memory copy of the table.
    void UpdateStatusData();
    // Empties every contact's state at the change of the local day.
    void ClearAllData();

private:
    ContactInputStatusDatabase() = default;
};

}  // namespace orvf
