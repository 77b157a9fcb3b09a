/*
 * Compares each contact word with the one applied before it and passes the differences to the
 * DiDoController, first as one list of results, then relay by relay. The constructor settles which
 * contacts are configured and which index each relay has, and the later calls rely on that.
 * RecordContactEdges works apart from this: it takes the edges from the record itself, writes them
 * to the database and leaves the previous word alone.
 */
#include "rs485/InputContactController.h"

#include <memory>
#include <vector>

#include "database/ContactInputStatusDatabase.h"
#include "database/ORHistoryDatabase.h"
#include "foundation/LoggerLog.h"
#include "foundation/TimeStamp.h"
#include "message/InputContactResult.h"
#include "rs485/DiDoController.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/XmlDataContactList.h"

namespace orvf {

namespace {

const char kTag[] = "InCtCtl";

// The cast makes the shift fill with zeros when the word is negative. The index must lie in 0 to
// 31.
bool Bit(std::int32_t word, int index) { return ((static_cast<std::uint32_t>(word) >> index) & 1u) != 0; }

}  // namespace

InputContactController::InputContactController() {
    // Without a list every number stays -1, so no results and no status rows arise; the relay
    // checks still run, as they use only the relay indices.
    if (const auto list = SystemSettingXmlManager::GetInstance()->GetContactList()) {
        for (const auto& contact : list->GetInputContacts()) {
            if (!contact) continue;
            const int index = contact->GetNo() - 1;
            // Keeps the index inside the array of 16: contact number 0 gives -1 and 17 gives 16,
            // and both are skipped.
            if (index < 0 || index >= kContactCount) continue;
            contacts_[index].number = contact->GetNo();
            // Contact 16 carries no event of its own on this board.
            contacts_[index].watched = !contact->IsEffective() && index != kContactCount - 1;
        }
    }
    LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
    // The settings count from 1 and the bits from 0: number 3 becomes index 2, and 0 becomes -1,
    // which CheckRelay takes as not wired.
    ovgr_index_ = settings->GetOVGRInputContactNumber() - 1;
    upr_index_ = settings->GetUPRInputContactNumber() - 1;
    rpr_index_ = settings->GetRPRInputContactNumber() - 1;
    // One contact cannot stand for two relays: the later relay loses it.
    if (ovgr_index_ >= 0 && ovgr_index_ == upr_index_) {
        LoggerLog::Warning(kTag, "OVGR ct in no and UPR ct in no are duplication.");
        upr_index_ = -1;
    }
    // UPR gives way to RPR here. If all three share a contact, UPR is already -1 at this point and
    // RPR is dropped by the next check, so OVGR alone keeps it.
    if (upr_index_ >= 0 && upr_index_ == rpr_index_) {
        LoggerLog::Warning(kTag, "UPR ct in no and RPR ct in no are duplication.");
        upr_index_ = -1;
    }
    if (ovgr_index_ >= 0 && ovgr_index_ == rpr_index_) {
        LoggerLog::Warning(kTag, "OVGR ct in no and RPR ct in no are duplication.");
        rpr_index_ = -1;
    }
    LoggerLog::Debug(kTag, "InputContactController OVGR[" + std::to_string(ovgr_index_) + "] UPR[" +
                               std::to_string(upr_index_) + "] RPR[" + std::to_string(rpr_index_) + "]");
}

InputContactController::~InputContactController() = default;

// Expects an index of 0 or more, since -1 would match a relay that is not wired. The constructor
// has removed duplicates, so a real index matches at most one relay.
std::string InputContactController::GetErrorCode(int index) const {
    std::string code;
    if (index == ovgr_index_) {
        code = "1";
    } else if (index == rpr_index_) {
        code = "2";
    } else if (index == upr_index_) {
        code = "3";
    }
    LoggerLog::Debug(kTag, " GetErrorCode index:" + std::to_string(index) + ", errCd:" + code +
                               ", ovgr:" + std::to_string(ovgr_index_) + ", rpr:" + std::to_string(rpr_index_) +
                               ", upr:" + std::to_string(upr_index_));
    return code;
}

void InputContactController::CheckCurrentInputContact(std::int32_t bits, DiDoController& owner) {
    auto list = std::make_shared<std::vector<std::shared_ptr<InputContactResult>>>();
    // One time for the whole word, so contacts that changed together carry the same stamp.
    const TimeStamp now = *TimeStamp::Now();
    for (int i = 0; i < kContactCount; ++i) {
        const Contact& contact = contacts_[i];
        // With a previous word of 1 and a new word of 4, contact 1 is listed as off and contact 3
        // as on, provided both are watched.
        if (contact.number < 0 || !contact.watched || Bit(bits, i) == Bit(previous_bits_, i)) continue;
        list->push_back(std::make_shared<InputContactResult>(i + 1, Bit(bits, i), GetErrorCode(i), now));
    }
    if (!list->empty()) owner.NotifyContactChanges(list);

    CheckRelay("CheckOvgrSwitchState", "OVGR", ovgr_index_, bits, ORHistoryDatabase::kTypeOvgr, owner);
    CheckRelay("CheckUprSwitchState", "UPR", upr_index_, bits, ORHistoryDatabase::kTypeUpr, owner);
    CheckRelay("CheckRprSwitchState", "RPR", rpr_index_, bits, ORHistoryDatabase::kTypeRpr, owner);
    // Stored last, because the loop and all three relay checks compare against the old word;
    // stored earlier, it would hide the relay changes.
    previous_bits_ = bits;
}

// Reports a relay change whether or not its contact is configured or watched; check and relay
// serve only the log text.
void InputContactController::CheckRelay(const char* check, const char* relay, int index, std::int32_t bits,
                                        std::int32_t type, DiDoController& owner) {
    const std::string name = check;
    LoggerLog::Debug(kTag, name + "CHKLOG contact:" + std::to_string(bits));
    if (index < 0 || Bit(bits, index) == Bit(previous_bits_, index)) return;
    const bool on = Bit(bits, index);
    LoggerLog::Debug(kTag, name + "In " + relay + (on ? ". ON Num:" : ". OFF Num:") + std::to_string(index + 1));
    owner.OvgrUprRprContactChanged(on, type);
}

void InputContactController::RecordContactEdges(std::uint32_t record) {
    ContactInputStatusDatabase* database = ContactInputStatusDatabase::GetInstance();
    for (int i = 0; i < kContactCount; ++i) {
        if (contacts_[i].number < 0) continue;
        // Bit i is the on edge of contact i + 1 and bit i + 16 its off edge: 0x00040001 means
        // contact 1 went on and contact 3 went off.
        const bool switched_on = ((record >> i) & 1u) != 0;
        const bool switched_off = ((record >> (i + 16)) & 1u) != 0;
        if (!switched_on && !switched_off) continue;
        const std::shared_ptr<TimeStamp> now = TimeStamp::Now();
        // When a record holds both edges of a contact, on is written before off with the same
        // time, so off is the last update.
        if (switched_on) database->UpdateInfo(i + 1, now, true);
        if (switched_off) database->UpdateInfo(i + 1, now, false);
    }
}

}  // namespace orvf
