#pragma once

#include <chrono>

#include "foundation/Request.h"
#include "platform/LocalSocket.h"

namespace orvf {

// One connection of the output-control daemon to the logger's socket, served
// on the server's worker: a schedule announcement (type 1) is answered after
// the unsent schedule entries went to the cloud server; anything else is
// closed without a reply. The connection is closed when the work ends.
class OControlSocketWork : public Request {
public:
    explicit OControlSocketWork(LocalSocket connection);

    void Execute() override;

    // Bounds of one connection: reading the header, waiting for the upload,
    // writing the reply.
    static void SetTimeoutsForTest(std::chrono::milliseconds io, std::chrono::milliseconds upload);

protected:
    ~OControlSocketWork() override;

private:
    // The result of the reply to an announcement.
    std::int32_t SendSchedule();

    LocalSocket socket_;
};

}  // namespace orvf
