/*
 * Checks which peer uids the socket policy accepts when it is built from a setting, from an
 * explicit list, or by way of the system's user database. The setting cases go through a lookup
 * function passed in, so their results are the same on every machine. A setting that cannot be
 * resolved leaves root as the only accepted user tested.
 */
#include "rs485/ComSocketPeerPolicy.h"

#include <sys/types.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvf {
namespace {

// A user database of two names, so the table does not depend on the machine's.
bool FakeLookup(const std::string& name, uid_t* uid) {
    if (name == "orvfcd") {
        *uid = 2001;
        return true;
    }
    if (name == "root") {
        *uid = 0;
        return true;
    }
    return false;
}

TEST(ComSocketPeerPolicyTest, RootAndTheConfiguredUserAreAllowed) {
    const uid_t own = 1234;
    struct Case {
        const char* setting;
        bool resolved;
        std::vector<uid_t> allowed;
        std::vector<uid_t> refused;
    };
    // A configured user replaces the own uid. Failed settings include one too large for 32 bits,
    // the reserved uid 4294967295, and "12ab", which must not pass as 12.
    const Case cases[] = {
        {"", true, {0, own}, {1, 1235}},
        {"4321", true, {0, 4321}, {own}},
        {"orvfcd", true, {0, 2001}, {own}},
        {"root", true, {0}, {own}},
        {"0", true, {0}, {own}},
        {"no-such-user-orvf", false, {0}, {own}},
        {"99999999999", false, {0}, {own, 4294967295u}},
        {"4294967295", false, {0}, {4294967295u}},
        {"12ab", false, {0}, {12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // Starts as the opposite of the expected value, so an output never written fails.
        bool resolved = !c.resolved;
        const ComSocketPeerPolicy policy = ComSocketPeerPolicy::FromSetting(c.setting, own, &resolved, FakeLookup);
        EXPECT_EQ(c.resolved, resolved);
        for (uid_t uid : c.allowed) EXPECT_TRUE(policy.IsAllowed(uid)) << uid;
        for (uid_t uid : c.refused) EXPECT_FALSE(policy.IsAllowed(uid)) << uid;
    }
    // An explicit list is taken as it is: root only when listed.
    const ComSocketPeerPolicy explicit_list({own});
    EXPECT_TRUE(explicit_list.IsAllowed(own));
    EXPECT_FALSE(explicit_list.IsAllowed(0));
}

TEST(ComSocketPeerPolicyTest, TheSystemUserDatabaseKnowsRoot) {
    // Any value but 0 would do, to show that the lookup wrote it.
    uid_t uid = 77;
    ASSERT_TRUE(ComSocketPeerPolicy::LookUpUserName("root", &uid));
    EXPECT_EQ(0u, uid);
}

}  // namespace
}  // namespace orvf
