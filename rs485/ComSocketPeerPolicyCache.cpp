/*
 * Keeps the last setting text together with the policy made from it, so that Get resolves only a
 * changed text. An override, while set, is answered before the cache is looked at. One mutex
 * guards both, and callers receive copies.
 */
#include "rs485/ComSocketPeerPolicyCache.h"

#include <unistd.h>

#include <utility>

#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"

namespace orvf {

ComSocketPeerPolicyCache::ComSocketPeerPolicyCache(std::string tag, std::string warning)
    : tag_(std::move(tag)), warning_(std::move(warning)) {}

ComSocketPeerPolicy ComSocketPeerPolicyCache::Get(const std::string& setting_text) {
    bool resolved = true;
    ComSocketPeerPolicy policy;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (overridden_) return override_policy_;
        if (filled_ && setting_text == text_) return policy_;
        policy = ComSocketPeerPolicy::FromSetting(setting_text, ::geteuid(), &resolved);
        // Needed beside the text: an empty setting would otherwise match the initial empty text_
        // and get the default policy unresolved.
        filled_ = true;
        text_ = setting_text;
        policy_ = policy;
    }
    // Written after the lock is released, so logging holds up no other caller.
    if (!resolved) LoggerLog::Warning(tag_, warning_ + " user:[" + LogSafeText::Escape(setting_text, 64) + "]");
    return policy;
}

void ComSocketPeerPolicyCache::SetOverride(const ComSocketPeerPolicy* policy) {
    std::lock_guard<std::mutex> lock(mutex_);
    overridden_ = policy != nullptr;
    if (policy != nullptr) override_policy_ = *policy;
}

}  // namespace orvf
