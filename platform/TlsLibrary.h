#pragma once

#include <mutex>
#include <string>

#include "foundation/Singleton.h"

namespace orvf {

class TlsInterface;

// Loads the TLS module (liborvf_tls.so, see TlsInterface) on first demand.
// The module is looked for beside the daemon's own code (an installed daemon
// keeps it beside the program; a build makes it in the build folder), then
// where the dynamic loader's search finds it. Once loaded it
// stays for the life of the process: sockets it secured may be in use
// anywhere. A module that cannot be loaded is logged and tried again at the
// next demand.
class TlsLibrary {
public:
    static constexpr const char* kModuleName = "liborvf_tls.so";

    static TlsLibrary* GetInstance();

    // The module's interface, loading it first when needed; null (logged)
    // when it cannot be loaded.
    TlsInterface* Load();
    // The interface when the module is loaded; never loads it.
    TlsInterface* Loaded() const;

private:
    template <class T, SingletonReset Mode>
    friend class Singleton;

    TlsLibrary() = default;

    mutable std::mutex mutex_;
    TlsInterface* tls_ = nullptr;
};

}  // namespace orvf
