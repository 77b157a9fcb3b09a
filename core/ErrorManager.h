#pragma once

#include <memory>
#include <vector>

#include "foundation/Singleton.h"

namespace orvf {

class InputContactResult;

// The one entry through which events become records.
// Stand-in: the least its callers need until the real class replaces it.
// An event is only logged (no status-log row, no server send, no alert
// mail).
class ErrorManager {
public:
    virtual ~ErrorManager();

    static ErrorManager* GetInstance();
    static void ResetInstanceForTest();

    // Records contact-input changes, the power-outage pseudo contact 0
    // included; the caller gives the list up.
    void InputContactChange(std::shared_ptr<std::vector<std::shared_ptr<InputContactResult>>> list);

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    ErrorManager() = default;
};

}  // namespace orvf
