#pragma once

#include <functional>

namespace orvf {

// Failures of the logger's own platform that the layers below the logger
// core meet (a file operation, the storage card, a database). They only
// report them; the logger core installs the handler that turns them into
// system-error events.
enum class SystemFault {
    kFileOperation,
    kSdCard,
    kDatabase,
};

class SystemFaultReport {
public:
    using Handler = std::function<void(SystemFault)>;

    SystemFaultReport() = delete;

    // Installs the handler (an empty one removes it). Until one is installed
    // reports are dropped: nothing above the foundation is running yet.
    static void SetHandler(Handler handler);
    // Passes the fault to the handler. Called without any lock of the caller
    // held; the handler may log.
    static void Report(SystemFault fault);
};

}  // namespace orvf
