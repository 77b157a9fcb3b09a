#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace orvf {

class DiDoController;

// Turns the board's contact-state word into its effects: a result for each
// watched contact that changed (to the owner, for the error manager), a relay
// change for each of the OVGR, UPR and RPR contacts that changed (to the
// owner), and a contact-status row for every edge of a configured contact.
// The settings are read once, at construction. Used from the contact timer's
// thread only.
class InputContactController {
public:
    static constexpr int kContactCount = 16;

    InputContactController();
    virtual ~InputContactController();
    InputContactController(const InputContactController&) = delete;
    InputContactController& operator=(const InputContactController&) = delete;

    // Applies a new contact-state word (bit i: contact i + 1 on).
    void CheckCurrentInputContact(std::int32_t bits, DiDoController& owner);
    // Writes the contact-status rows of one change record of the library.
    void RecordContactEdges(std::uint32_t record);

    std::int32_t GetPreviousContactBits() const { return previous_bits_; }
    void SetPreviousContactBits(std::int32_t bits) { previous_bits_ = bits; }

    // "1" for the OVGR contact index, "2" RPR, "3" UPR, else "".
    std::string GetErrorCode(int index) const;

    // Zero-based relay contact indices, -1 when not wired.
    int GetOvgrIndex() const { return ovgr_index_; }
    int GetUprIndex() const { return upr_index_; }
    int GetRprIndex() const { return rpr_index_; }

private:
    struct Contact {
        std::int32_t number = -1;
        bool watched = false;
    };

    void CheckRelay(const char* check, const char* relay, int index, std::int32_t bits, std::int32_t type,
                    DiDoController& owner);

    std::int32_t previous_bits_ = 0;
    int ovgr_index_ = -1;
    int upr_index_ = -1;
    int rpr_index_ = -1;
    std::array<Contact, kContactCount> contacts_{};
};

}  // namespace orvf
