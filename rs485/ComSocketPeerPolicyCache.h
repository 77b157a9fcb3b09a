#pragma once

#include <mutex>
#include <string>

#include "rs485/ComSocketPeerPolicy.h"

namespace orvf {

// The policy of one peer-user setting, resolved again only when the setting's
// text changes: a user name costs a look-up in the user database, and a name
// that resolves to nobody is reported once, not at every exchange. Tests may
// put a policy of their own in place of the setting's.
class ComSocketPeerPolicyCache {
public:
    // `tag` and `warning` make the one line written when the text names no
    // user; the text itself follows the warning.
    ComSocketPeerPolicyCache(std::string tag, std::string warning);

    ComSocketPeerPolicy Get(const std::string& setting_text);
    // A null policy removes the override.
    void SetOverride(const ComSocketPeerPolicy* policy);

private:
    const std::string tag_;
    const std::string warning_;
    std::mutex mutex_;
    bool filled_ = false;
    std::string text_;
    ComSocketPeerPolicy policy_;
    bool overridden_ = false;
    ComSocketPeerPolicy override_policy_;
};

}  // namespace orvf
