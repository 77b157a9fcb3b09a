/*
 * Turns a peer-user setting into a list of uids and answers whether a given uid is on it.
 * FromSetting starts the list with root, has ResolveUser translate the text, and adds the result
 * only when one was found. ResolveUser tells an empty text, a number and a name apart, and only a
 * name reaches the lookup function.
 */
#include "rs485/ComSocketPeerPolicy.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>
#include <vector>

namespace orvf {

namespace {

constexpr uid_t kRootUid = 0;

// (uid_t)-1 is "no user" to the system calls that take a uid.
bool ParseUid(const std::string& text, uid_t* uid) {
    // Ten digits are enough for a 32-bit uid, and at most 9999999999 cannot overflow the 64-bit
    // sum.
    if (text.empty() || text.size() > 10) return false;
    unsigned long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned long long>(c - '0');
    }
    // The >= also refuses the maximum itself, which is (uid_t)-1: with a 32-bit uid_t, 4294967294
    // passes and 4294967295 does not.
    if (value >= static_cast<unsigned long long>(std::numeric_limits<uid_t>::max())) return false;
    *uid = static_cast<uid_t>(value);
    return true;
}

}  // namespace

bool ComSocketPeerPolicy::LookUpUserName(const std::string& name, uid_t* uid) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system states no limit, so the buffer then starts at a size of
    // its own.
    if (size <= 0) size = 16384;
    std::vector<char> scratch(static_cast<std::size_t>(size));
    passwd entry{};
    passwd* found = nullptr;
    for (;;) {
        const int error = ::getpwnam_r(name.c_str(), &entry, scratch.data(), scratch.size(), &found);
        // ERANGE means the entry did not fit. The buffer doubles until it has reached 1 MiB (from
        // 16384 that is six times); after that ERANGE counts as a failure.
        if (error == ERANGE && scratch.size() < (1u << 20)) {
            scratch.resize(scratch.size() * 2);
            continue;
        }
        // An unknown name is no error to getpwnam_r: it returns 0 and leaves the result pointer
        // null, so both are checked.
        if (error != 0 || found == nullptr) return false;
        *uid = found->pw_uid;
        return true;
    }
}

ComSocketPeerPolicy::ComSocketPeerPolicy() : allowed_{kRootUid} {}

ComSocketPeerPolicy::ComSocketPeerPolicy(std::vector<uid_t> allowed) : allowed_(std::move(allowed)) {}

bool ComSocketPeerPolicy::ResolveUser(const std::string& setting, uid_t own_euid, uid_t* uid, NameLookup lookup) {
    if (setting.empty()) {
        *uid = own_euid;
        return true;
    }
    // Digits alone are a uid, as chown reads them; a number too large for
    // one names nobody rather than some other user.
    if (setting.find_first_not_of("0123456789") == std::string::npos) return ParseUid(setting, uid);
    // A name with a NUL would look up a shorter one.
    if (setting.find('\0') != std::string::npos) return false;
    return lookup != nullptr && lookup(setting, uid);
}

ComSocketPeerPolicy ComSocketPeerPolicy::FromSetting(const std::string& setting, uid_t own_euid, bool* resolved,
                                                     NameLookup lookup) {
    std::vector<uid_t> allowed{kRootUid};
    uid_t uid = 0;
    const bool found = ResolveUser(setting, own_euid, &uid, lookup);
    // Root is in the list already, so a setting of "0" or "root" adds no duplicate.
    if (found && uid != kRootUid) allowed.push_back(uid);
    if (resolved != nullptr) *resolved = found;
    return ComSocketPeerPolicy(std::move(allowed));
}

bool ComSocketPeerPolicy::IsAllowed(uid_t uid) const {
    return std::find(allowed_.begin(), allowed_.end(), uid) != allowed_.end();
}

}  // namespace orvf
