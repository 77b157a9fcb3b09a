#include "platform/TlsLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <exception>
#include <vector>

#include <Poco/Exception.h>

#include "foundation/LoggerLog.h"
#include "platform/TlsInterface.h"

namespace orvf {

namespace {
const std::string kTag = "MqttIf";
const char* const kEntryPoint = "orvf_tls_interface";

std::string FolderOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Where the module may be, in order: beside the file that holds this code
// (the platform library of a shared build, else the program), beside the
// program, and then wherever the loader's search finds it. A name alone is
// not enough: a loader search of a sanitizer build runs on behalf of the
// sanitizer library, whose run path names none of our folders.
std::vector<std::string> Candidates() {
    std::vector<std::string> candidates;
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&FolderOf), &info) != 0 && info.dli_fname != nullptr &&
        info.dli_fname[0] == '/') {
        candidates.push_back(FolderOf(info.dli_fname) + TlsLibrary::kModuleName);
    }
    char program[4096];
    const ssize_t length = ::readlink("/proc/self/exe", program, sizeof(program) - 1);
    if (length > 0) {
        program[length] = '\0';
        const std::string beside = FolderOf(program) + TlsLibrary::kModuleName;
        if (candidates.empty() || candidates.front() != beside) candidates.push_back(beside);
    }
    candidates.push_back(TlsLibrary::kModuleName);
    return candidates;
}
}  // namespace

TlsLibrary* TlsLibrary::GetInstance() { return Singleton<TlsLibrary>::Get(); }

TlsInterface* TlsLibrary::Load() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tls_ != nullptr) return tls_;
    // Never closed (see the class comment); a second open of a loaded
    // module only counts it once more.
    void* handle = nullptr;
    std::string error;
    for (const std::string& candidate : Candidates()) {
        handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) break;
        const char* text = ::dlerror();
        error = text != nullptr ? text : candidate;
    }
    if (handle == nullptr) {
        LoggerLog::Error(kTag, "Tls module load fail. [" + error + "]");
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
