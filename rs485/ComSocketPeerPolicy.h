#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace orvf {

// Which processes may stand at the other end of the communication daemon's
// socket. Whoever can put a socket at that path would otherwise receive every
// query (setting commands included) and feed the daemon made-up device
// replies, so the peer's user is checked before a request goes out.
//
// From the daemon setting "ComSocketPeerUser": root and the named user are
// allowed. An empty setting names the daemon's own effective user; otherwise
// it is a user name or a decimal uid. A name that cannot be resolved (or a
// number that is no uid) allows root alone.
class ComSocketPeerPolicy {
public:
    // Root alone.
    ComSocketPeerPolicy();
    // Exactly these uids (root only when listed).
    explicit ComSocketPeerPolicy(std::vector<uid_t> allowed);

    // Finds the uid of a user name; false when there is no such user.
    using NameLookup = bool (*)(const std::string& name, uid_t* uid);

    // The policy of a setting text; `resolved` (optional) tells whether the
    // user part could be resolved.
    static ComSocketPeerPolicy FromSetting(const std::string& setting, uid_t own_euid, bool* resolved = nullptr,
                                           NameLookup lookup = LookUpUserName);
    // The uid a setting text names: "" is own_euid, digits a uid, anything
    // else a user name found by `lookup`. False when it names no user.
    static bool ResolveUser(const std::string& setting, uid_t own_euid, uid_t* uid,
                            NameLookup lookup = LookUpUserName);
    // The system's user database (getpwnam_r).
    static bool LookUpUserName(const std::string& name, uid_t* uid);

    bool IsAllowed(uid_t uid) const;
    const std::vector<uid_t>& Allowed() const { return allowed_; }

private:
    std::vector<uid_t> allowed_;
};

}  // namespace orvf
