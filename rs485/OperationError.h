#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "devicedef/Variableinformation.h"

namespace orvf {

class ErrorInformation;
class RS485DeviceErrorOwner;

// The value errors of one operation of one device: one tracked error per
// variable of the operation's replies that carries an error level and an
// error code, keyed by "code:address:name", so that the same code at two
// addresses is two errors. An entry lives from the first sighting of its
// error (or from the status log at logging start) until its recovery is
// reported, or until it went away before it was ever reported.
//
// No lock: the device's channel threads call it in turn.
class OperationError {
public:
    explicit OperationError(std::int32_t operation_id);
    virtual ~OperationError();

    OperationError(const OperationError&) = delete;
    OperationError& operator=(const OperationError&) = delete;

    // Restores the variable's error as reported at the time text
    // ("%Y-%m-%d %H:%M:%S", UTC) without reporting it again. False when
    // nothing was restored: no level or code, a device number that names no
    // connected device, or a time text that is no time.
    bool Regist(RS485DeviceErrorOwner& owner, const Variableinformation& variable, const std::string& time_text);
    // The variable's error is present in the latest reply.
    void Detect(RS485DeviceErrorOwner& owner, const Variableinformation& variable);
    // The variable's error is absent in the latest reply.
    void Recover(RS485DeviceErrorOwner& owner, const Variableinformation& variable);
    // Every tracked error not among the detected variables is absent; an
    // absent or empty list says nothing about any of them.
    void RecoverUndetected(RS485DeviceErrorOwner& owner, const VariableList* detected);
    // Every tracked error is absent.
    void RecoverAll(RS485DeviceErrorOwner& owner);

    bool IsEmpty() const;
    std::int32_t GetOperationId() const { return operation_id_; }
    // The tracked error under the key, or null.
    std::shared_ptr<ErrorInformation> Find(const std::string& key) const;
    std::size_t GetErrorCount() const { return errors_.size(); }

    // The variable's key, or "" when it carries no level or no code.
    static std::string CreateKey(const Variableinformation& variable);

private:
    // The entry for the variable, created when missing; null when the
    // variable's device number names no connected device. `registering`
    // picks the log texts of the restore at logging start.
    std::shared_ptr<ErrorInformation> Entry(RS485DeviceErrorOwner& owner, const Variableinformation& variable,
                                            const std::string& key, bool registering);

    std::int32_t operation_id_;
    std::map<std::string, std::shared_ptr<ErrorInformation>> errors_;
};

}  // namespace orvf
