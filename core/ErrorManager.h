#pragma once

#include <memory>
#include <vector>

namespace orvf {

class InputContactResult;

// The one entry through which events become records. Stand-in: an event is
// only logged (no status-log row, no server send, no alert mail); the logger
// core fills in the rest.
class ErrorManager {
public:
    virtual ~ErrorManager();

    static ErrorManager* GetInstance();
    static void ResetInstanceForTest();

    // Records contact-input changes, the power-outage pseudo contact 0
    // included; the caller gives the list up.
    void InputContactChange(std::shared_ptr<std::vector<std::shared_ptr<InputContactResult>>> list);

private:
    ErrorManager() = default;
};

}  // namespace orvf
