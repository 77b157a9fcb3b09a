/*
 * Hands error reports and status codes to the one handler installed for the whole process. Each
 * report function has Take copy the shared handler pointer into a local variable and then calls
 * through it, so a handler replaced by SetHandler in the meantime lives until the running call
 * returns. Without a handler the report is logged and gone; nothing is queued for a later one.
 * Exceptions from a handler are not caught here and reach the reporting caller.
 */
#include "rs485/DeviceErrorReport.h"

#include <utility>

#include "foundation/HookSlot.h"
#include "foundation/LoggerLog.h"

namespace orvf {

namespace {

const std::string kTag = "DevErrRpt";

using HandlerPointer = std::shared_ptr<DeviceErrorReport::Handler>;

// Never destroyed: a channel thread may still report at exit.
HookSlot<HandlerPointer>& Slot() {
    // Built on first use, so it also works for a caller that runs during static initialization;
    // the language makes this first construction thread-safe.
    static auto* slot = new HookSlot<HandlerPointer>();
    return *slot;
}

// The handler in force; null (with the lost report logged) without one.
DeviceErrorReport::Handler* Take(HandlerPointer& keep, const char* what, const std::string& physical_id,
                                 const std::string& level, const std::string& code) {
    // Two cases mean "no handler": the slot gives nothing, or it holds a null pointer after
    // SetHandler(nullptr). Both leave keep null, provided the caller passed it in empty.
    const auto held = Slot().Get();
    if (held) keep = *held;
    if (!keep) {
        LoggerLog::Warning(kTag, std::string(what) + " dropped, no handler. [" + physical_id + "] Level[" + level +
                                     "] Cd[" + code + "]");
    }
    // The raw pointer is valid only while the caller's keep exists, which is why keep is declared
    // outside the if in each report function.
    return keep.get();
}

}  // namespace

// Null is stored like any other value, so readers must test the stored pointer as well as the
// slot's answer.
void DeviceErrorReport::SetHandler(std::shared_ptr<Handler> handler) { Slot().Set(std::move(handler)); }

// The answer may be outdated by the next call. The report functions therefore do their own lookup
// and do not depend on it.
bool DeviceErrorReport::HasHandler() {
    const auto held = Slot().Get();
    return held && *held;
}

// Asks without Take, since a question without a handler loses no report and needs no warning; the
// answer is then false.
bool DeviceErrorReport::IsEnableErrorLevel(const std::string& level) {
    const auto held = Slot().Get();
    return held && *held && (*held)->IsEnableErrorLevel(level);
}

// Take expects the physical id before the level, while the handler expects the level first. All
// are strings, so a swapped pair would compile unnoticed.
void DeviceErrorReport::DetectError(const TimeStamp& time, const std::string& level, const std::string& physical_id,
                                    const std::string& error_code, const std::string& error_detail,
                                    const std::string& description, std::int32_t kind,
                                    const std::string& device_name, const std::string& device_number) {
    HandlerPointer keep;
    if (auto* handler = Take(keep, "DetectError", physical_id, level, error_code)) {
        handler->DetectError(time, level, physical_id, error_code, error_detail, description, kind, device_name,
                             device_number);
    }
}

void DeviceErrorReport::RecoverError(const TimeStamp& time, const std::string& level, const std::string& physical_id,
                                     const std::string& error_code, const std::string& error_detail,
                                     const std::string& description, std::int32_t kind,
                                     const std::string& device_name, const std::string& device_number) {
    HandlerPointer keep;
    if (auto* handler = Take(keep, "RecoverError", physical_id, level, error_code)) {
        handler->RecoverError(time, level, physical_id, error_code, error_detail, description, kind, device_name,
                              device_number);
    }
}

void DeviceErrorReport::RecoverInternalError(const TimeStamp& time, const std::string& level,
                                             const std::string& physical_id, const std::string& error_code,
                                             const std::string& error_detail, const std::string& description,
                                             std::int32_t kind, const std::string& device_name,
                                             const std::string& device_number) {
    HandlerPointer keep;
    if (auto* handler = Take(keep, "RecoverInternalError", physical_id, level, error_code)) {
        handler->RecoverInternalError(time, level, physical_id, error_code, error_detail, description, kind,
                                      device_name, device_number);
    }
}

// Communication errors carry no kind, device name or device number, so the handler gets the
// shorter argument list.
void DeviceErrorReport::DetectComError(const TimeStamp& time, const std::string& level,
                                       const std::string& physical_id, const std::string& error_code,
                                       const std::string& error_detail, const std::string& description) {
    HandlerPointer keep;
    if (auto* handler = Take(keep, "DetectComError", physical_id, level, error_code)) {
        handler->DetectComError(time, level, physical_id, error_code, error_detail, description);
    }
}

void DeviceErrorReport::RecoverComError(const TimeStamp& time, const std::string& level,
                                        const std::string& physical_id, const std::string& error_code,
                                        const std::string& error_detail, const std::string& description) {
    HandlerPointer keep;
    if (auto* handler = Take(keep, "RecoverComError", physical_id, level, error_code)) {
        handler->RecoverComError(time, level, physical_id, error_code, error_detail, description);
    }
}

// The "S" only fills the level field of the warning for a dropped report, as a status code has no
// level; the handler never sees it. The time is passed on as it is, without a null check.
void DeviceErrorReport::SetStatusCode(const std::string& physical_id, const std::string& status_code,
                                      std::shared_ptr<TimeStamp> time) {
    HandlerPointer keep;
    if (auto* handler = Take(keep, "SetStatusCode", physical_id, "S", status_code)) {
        handler->SetStatusCode(physical_id, status_code, std::move(time));
    }
}

}  // namespace orvf
