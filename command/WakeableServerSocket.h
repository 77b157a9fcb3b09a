#pragma once

#include <Poco/Net/ServerSocket.h>

namespace orvf {

// A listening socket on which Poco's TCPServer waits for a connection
// without waking up: the server's loop looks at its socket every 250 ms to
// see whether it was stopped, which keeps an idle daemon ticking four times
// a second. This socket's wait ends only for a connection or for Wake, after
// which it answers at once so that the loop sees its stop.
class WakeableServerSocket : public Poco::Net::ServerSocket {
public:
    WakeableServerSocket();
    ~WakeableServerSocket() override;

    // Ends the wait for good: call it before stopping the server.
    void Wake();

private:
    class Impl;
    explicit WakeableServerSocket(Impl* impl);
    // Owned by the sockets that share it (Poco counts the references).
    Impl* impl_;
};

}  // namespace orvf
