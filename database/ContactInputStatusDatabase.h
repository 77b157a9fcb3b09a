#pragma once

#include "foundation/Singleton.h"

namespace orvf {

// The last state of each contact input.
// Stand-in: the least its callers need until the real class replaces it.
// It keeps no table.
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
    template <class T, SingletonReset Mode>
    friend class Singleton;

    ContactInputStatusDatabase() = default;
};

}  // namespace orvf
