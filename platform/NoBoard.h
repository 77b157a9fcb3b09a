#pragma once

#include <atomic>

#include "platform/BoardInterface.h"

namespace orvf {

// The board of a machine that has none configured: every call fails with
// kNoBoard and no change record is ever pending. The first failing call is
// logged once, so that a run without a board says so without filling the log
// with the contact watch's retries.
class NoBoard : public BoardInterface {
public:
    static constexpr int kNoBoard = -19;  // as ENODEV

    void SetContactCallback(ContactCallback callback) override;
    void RemoveContactCallback() override;
    int StartContacts(std::uint32_t event_mask) override;
    void StopContacts() override;
    int ContactRecordCount() override;
    std::uint32_t NextContactRecord() override;

    int StartAnalog() override;
    int StopAnalog() override;
    void SetAnalogCallback(AnalogCallback callback) override;
    void RemoveAnalogCallback() override;
    int ReadAnalogValue(std::int32_t* value) override;

    int ResetPortStopCommands(Library library, int port) override;
    int SetUnicast(Library library, int port, int slot, int length, const std::uint8_t* frame) override;
    int SetTrigger(Library library, std::int32_t trigger) override;
    int ResetAllStopCommands(Library library) override;

private:
    int Refuse();

    std::atomic<bool> told_{false};
};

}  // namespace orvf
