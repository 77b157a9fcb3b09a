#pragma once

#include <mutex>
#include <vector>

namespace orvf {

class LocalSocket;

// Connections that are cut together from another thread (LocalSocket::Cut):
// the one connection of an exchange whose owner gives it up, or every link
// with a sibling daemon when the logger stops.
//
// A socket belongs to the group while a Member for it lives; one that joins
// a cut group is cut at once, so an exchange that begins after the cut fails
// at once too. Every operation may come from any thread.
class LocalSocketCutGroup {
public:
    // Holds the socket in the group for its own life; it must not outlive
    // the socket (declare it after the socket) nor the group.
    class Member {
    public:
        Member(LocalSocketCutGroup& group, LocalSocket& socket);
        ~Member();
        Member(const Member&) = delete;
        Member& operator=(const Member&) = delete;

    private:
        LocalSocketCutGroup& group_;
        LocalSocket& socket_;
    };

    LocalSocketCutGroup() = default;
    LocalSocketCutGroup(const LocalSocketCutGroup&) = delete;
    LocalSocketCutGroup& operator=(const LocalSocketCutGroup&) = delete;

    // Cuts every member, and every socket that joins until Resume.
    void Cut();
    // Sockets that join from now on are left alone (the ones cut stay cut).
    void Resume();
    bool IsCut() const;

private:
    mutable std::mutex mutex_;
    std::vector<LocalSocket*> members_;
    bool cut_ = false;
};

}  // namespace orvf
