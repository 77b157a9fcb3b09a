#pragma once
// Helpers of the tests that run echonet-lite devices (independent code) in
// private network namespaces (tools/echonet_netns.sh): why such a test cannot
// run here, and a guard that moves the calling thread into a namespace.

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "foundation/ProcessRunner.h"

namespace orvf::test {

// Empty when the namespaces can be set up: root, the npm package of the
// peers, and a working ip netns.
inline std::string EchonetNamespaceSkipReason() {
    if (::geteuid() != 0) return "needs root for network namespaces";
    struct stat st {};
    if (::stat((std::string(ORVF_SOURCE_DIR) + "/tools/echonet_peer/node_modules/echonet-lite").c_str(), &st) != 0) {
        return "echonet-lite is not installed: npm ci --prefix tools/echonet_peer";
    }
    ProcessRunner runner;
    const auto result = runner.Run({"ip", "netns", "list"}, true, 4096, std::chrono::seconds(10));
    if (!result.started || result.exit_status != 0) return "ip netns does not work here";
    return "";
}

// The calling thread, and the threads it starts, in a network namespace for
// the life of the object.
class InNamespace {
public:
    explicit InNamespace(const std::string& name) {
        own_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int target = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        entered_ = own_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
        if (target >= 0) ::close(target);
    }
    ~InNamespace() {
        if (entered_) ::setns(own_, CLONE_NEWNET);
        if (own_ >= 0) ::close(own_);
    }
    InNamespace(const InNamespace&) = delete;
    InNamespace& operator=(const InNamespace&) = delete;
    bool Entered() const { return entered_; }

private:
    int own_ = -1;
    bool entered_ = false;
};

}  // namespace orvf::test
