#include "platform/TlsLibrary.h"

#include <dlfcn.h>

#include <exception>

#include <Poco/Exception.h>

#include "foundation/LoggerLog.h"
#include "platform/TlsInterface.h"

namespace orvf {

namespace {
const std::string kTag = "MqttIf";
const char* const kEntryPoint = "orvf_tls_interface";
}  // namespace

TlsLibrary* TlsLibrary::GetInstance() { return Singleton<TlsLibrary>::Get(); }

TlsInterface* TlsLibrary::Load() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tls_ != nullptr) return tls_;
    // Never closed (see the class comment); a second open of a loaded
    // module only counts it once more.
    void* handle = ::dlopen(kModuleName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        LoggerLog::Error(kTag, "Tls module load fail. [" + std::string(error != nullptr ? error : kModuleName) + "]");
        return nullptr;
    }
    using Entry = TlsInterface* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, kEntryPoint));
    if (entry == nullptr) {
        LoggerLog::Error(kTag, "Tls module load fail. [no " + std::string(kEntryPoint) + "]");
        return nullptr;
    }
    try {
        tls_ = entry();
    } catch (const Poco::Exception& e) {
        LoggerLog::Debug(kTag, "Ssl init fail. [" + e.displayText() + "]");
    } catch (const std::exception& e) {
        LoggerLog::Debug(kTag, "Ssl init fail. [" + std::string(e.what()) + "]");
    }
    return tls_;
}

TlsInterface* TlsLibrary::Loaded() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tls_;
}

}  // namespace orvf
