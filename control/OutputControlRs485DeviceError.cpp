/*
 * Keeps the single error event of the output-control pseudo device in a map under one key built
 * from a fixed level and code. Occur and Register both go through Entry, which finds the event or
 * creates it, and then hand the owner to it. Recover drops the event once it reports itself
 * recovered, so the next Occur starts a new one.
 */
#include "control/OutputControlRs485DeviceError.h"

#include <exception>

#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"
#include "rs485/ErrorInformation.h"
#include "rs485/ErrorInformationInterface.h"

namespace orvf {

namespace {

const std::string kTag = "OC485DevErr";
const std::string kLevel = "9";
const std::string kCode = "internal error";

std::string Key() { return ErrorInformation::CreateOutputControlKey(kLevel, kCode); }

}  // namespace

OutputControlRs485DeviceError::OutputControlRs485DeviceError() = default;

OutputControlRs485DeviceError::~OutputControlRs485DeviceError() = default;

bool OutputControlRs485DeviceError::HasEntry() const { return entries_.count(Key()) != 0; }

// Returns the same object while the event lasts, so whatever it keeps carries over from one Occur
// to the next. The verb only words the log line written on creation.
std::shared_ptr<ErrorInformation> OutputControlRs485DeviceError::Entry(const char* verb) {
    const std::string key = Key();
    auto found = entries_.find(key);
    if (found != entries_.end()) return found->second;
    LoggerLog::Debug(kTag, std::string(verb) + " ErrInf [" + key + "]");
    auto entry = std::make_shared<ErrorInformation>(0, kLevel, kCode, "", "", "", "");
    entries_[key] = entry;
    return entry;
}

void OutputControlRs485DeviceError::Occur(ErrorInformationInterface& owner) { Entry("Create")->Notify(owner); }

void OutputControlRs485DeviceError::Register(ErrorInformationInterface& owner, const std::string& detect_time) {
    try {
        // Entry has already put the event in the map when Regist runs, so it stays there if Regist
        // throws, and a later Occur notifies that same object.
        Entry("Register")->Regist(owner, detect_time);
    } catch (const std::exception& e) {
        // A row whose time does not read: the event is seen anew instead.
        LoggerLog::Warning(kTag, "Register time unreadable. time:[" + LogSafeText::Escape(detect_time, 64) + "]");
    }
}

void OutputControlRs485DeviceError::Recover(ErrorInformationInterface& owner) {
    const auto found = entries_.find(Key());
    if (found == entries_.end()) return;
    // A false answer keeps the entry, and the next Recover call tries again.
    if (found->second->RecoverInternalError(owner)) entries_.erase(found);
}

}  // namespace orvf
