/*
 * Keeps the tracked value errors of one operation in a map and passes each sighting or absence on
 * to the entry concerned. Regist restores an entry with its logged time, Detect creates a missing
 * entry and notifies it, and the recovering methods erase an entry only after its own Recover has
 * returned true. Variables are matched to entries through CreateKey, whose empty result means that
 * there is no error to track. The owner supplies the names of connected devices and is handed on
 * to the entries.
 */
#include "rs485/OperationError.h"

#include <set>
#include <vector>

#include <Poco/Exception.h>

#include "foundation/LoggerLog.h"
#include "rs485/ErrorInformation.h"
#include "rs485/RS485DeviceErrorOwner.h"

namespace orvf {

namespace {

const std::string kTag = "OpeErr";

// Asks every entry whether its error is gone and drops those that may go.
// The drops wait for the end of the pass: Recover may log and report, and
// the map must not change under the walk.
template <class Pick>
void RecoverEntries(std::map<std::string, std::shared_ptr<ErrorInformation>>& errors, ErrorInformationInterface& owner,
                    Pick pick) {
    std::vector<std::string> gone;
    for (const auto& entry : errors) {
        // The pick comes first, so an entry it turns down is never told that its error is gone. An
        // entry whose Recover returns false stays in the map and is asked again on a later pass.
        if (pick(entry.first) && entry.second->Recover(owner)) gone.push_back(entry.first);
    }
    for (const std::string& key : gone) errors.erase(key);
}

}  // namespace

OperationError::OperationError(std::int32_t operation_id) : operation_id_(operation_id) {}

OperationError::~OperationError() = default;

std::string OperationError::CreateKey(const Variableinformation& variable) {
    const std::string code = variable.GetErrCode();
    if (variable.GetErrLevel().empty() || code.empty()) return "";
    return ErrorInformation::CreateOperationKey(code, variable.GetAddress(), variable.GetName());
}

// Looks the key up first, so the device number is resolved only for a new error; a known entry is
// returned even if its device has since lost its name.
std::shared_ptr<ErrorInformation> OperationError::Entry(RS485DeviceErrorOwner& owner,
                                                        const Variableinformation& variable, const std::string& key,
                                                        bool registering) {
    const auto found = errors_.find(key);
    if (found != errors_.end()) return found->second;

    // Device number "0" or none: the error is the device's own.
    std::string device_number = variable.GetDeviceNumber();
    std::string device_name;
    if (device_number.empty() || device_number == "0") {
        device_number.clear();
    } else {
        device_name = owner.GetConnectedDeviceName(device_number);
        // Nothing is stored for an unknown device, so the next sighting of the error tries again.
        if (device_name.empty()) {
            LoggerLog::Debug(kTag, std::string(registering ? "Regist Err is not enable [" : "Err is not enable [") +
                                       key + "]");
            return nullptr;
        }
    }
    LoggerLog::Debug(kTag, std::string(registering ? "Regist ErrInf [" : "Create ErrInf [") + key + "]");
    // Level, description and status code are those of the first sighting; later calls find this
    // entry and do not refresh them.
    auto entry = std::make_shared<ErrorInformation>(operation_id_, variable.GetErrLevel(), variable.GetErrCode(),
                                                    variable.GetDesc(), variable.GetStatusCode(), device_name,
                                                    device_number);
    errors_[key] = entry;
    return entry;
}

bool OperationError::Regist(RS485DeviceErrorOwner& owner, const Variableinformation& variable,
                            const std::string& time_text) {
    const std::string key = CreateKey(variable);
    if (key.empty()) return false;
    // Noted before Entry can add the key, because the catch block may remove only an entry created
    // by this call. Otherwise one unreadable time would drop an error that was already tracked.
    const bool existed = errors_.count(key) != 0;
    const auto entry = Entry(owner, variable, key, true);
    if (!entry) return false;
    try {
        entry->Regist(owner, time_text);
    } catch (const Poco::Exception& e) {
        // A row whose time cannot be read restores nothing; the error, if
        // still there, is detected and reported anew.
        LoggerLog::Warning(kTag, "Regist time err [" + key + "] " + e.displayText());
        if (!existed) errors_.erase(key);
        return false;
    }
    return true;
}

void OperationError::Detect(RS485DeviceErrorOwner& owner, const Variableinformation& variable) {
    const std::string key = CreateKey(variable);
    if (key.empty()) return;
    const auto entry = Entry(owner, variable, key, false);
    // Repeated sightings reach the same entry, which is left to decide what a further Notify
    // means.
    if (entry) entry->Notify(owner);
}

void OperationError::Recover(RS485DeviceErrorOwner& owner, const Variableinformation& variable) {
    const std::string key = CreateKey(variable);
    if (key.empty()) return;
    const auto found = errors_.find(key);
    // The iterator is used again after Recover, so Recover must not lead to this entry being
    // erased from the map.
    if (found != errors_.end() && found->second->Recover(owner)) errors_.erase(found);
}

void OperationError::RecoverUndetected(RS485DeviceErrorOwner& owner, const VariableList* detected) {
    // With an empty list no key would count as present and all errors would be asked to recover;
    // RecoverAll is the call for that.
    if (!detected || detected->empty()) return;
    std::set<std::string> present;
    for (const auto& variable : *detected) {
        if (!variable) continue;
        const std::string key = CreateKey(*variable);
        if (!key.empty()) present.insert(key);
    }
    // If the list has variables but none with an error, present is empty and each tracked entry is
    // asked to recover.
    RecoverEntries(errors_, owner, [&present](const std::string& key) { return present.count(key) == 0; });
}

void OperationError::RecoverAll(RS485DeviceErrorOwner& owner) {
    RecoverEntries(errors_, owner, [](const std::string&) { return true; });
}

bool OperationError::IsEmpty() const { return errors_.empty(); }

std::shared_ptr<ErrorInformation> OperationError::Find(const std::string& key) const {
    const auto found = errors_.find(key);
    return found == errors_.end() ? nullptr : found->second;
}

}  // namespace orvf
