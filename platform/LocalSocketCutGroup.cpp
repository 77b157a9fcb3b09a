/*
 * One mutex guards both the member list and the cut flag, so a joining socket is either listed
 * before Cut walks the list or finds the flag already set.
 */
#include "platform/LocalSocketCutGroup.h"

#include <algorithm>

#include "platform/LocalSocket.h"

namespace orvf {

LocalSocketCutGroup::Member::Member(LocalSocketCutGroup& group, LocalSocket& socket)
    : group_(group), socket_(socket) {
    std::lock_guard<std::mutex> lock(group_.mutex_);
    group_.members_.push_back(&socket_);
    // Runs with the group's mutex held, as in Cut below, so LocalSocket::Cut must not call back
    // into this group.
    if (group_.cut_) socket_.Cut();
}

LocalSocketCutGroup::Member::~Member() {
    std::lock_guard<std::mutex> lock(group_.mutex_);
    auto& members = group_.members_;
    members.erase(std::remove(members.begin(), members.end(), &socket_), members.end());
}

void LocalSocketCutGroup::Cut() {
    std::lock_guard<std::mutex> lock(mutex_);
    cut_ = true;
    // Under the lock: a member cannot leave, so its socket still lives.
    for (LocalSocket* socket : members_) socket->Cut();
}

void LocalSocketCutGroup::Resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    cut_ = false;
}

bool LocalSocketCutGroup::IsCut() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cut_;
}

}  // namespace orvf
