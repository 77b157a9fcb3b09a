#pragma once

#include <Poco/Runnable.h>

namespace orvf {

// The local socket server for the output-control daemon.
// Stand-in: the least its callers need until the real class replaces it.
// There is no socket, so the accept loop ends at once, as it does when
// listening fails.
class OutputControlServer : public Poco::Runnable {
public:
    OutputControlServer();
    virtual ~OutputControlServer();
    OutputControlServer(const OutputControlServer&) = delete;
    OutputControlServer& operator=(const OutputControlServer&) = delete;

    // The accept loop; returns when listening or accepting fails.
    void run() override;
    // Closes the listening socket so that a running accept loop ends.
    void Close();
};

}  // namespace orvf
