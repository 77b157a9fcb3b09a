#pragma once

#include <Poco/Runnable.h>

namespace orvf {

// The local socket server for the output-control daemon. Stand-in: there is
// no socket yet, so the accept loop ends at once, as it does when listening
// fails; the control subsystem fills it in.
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
