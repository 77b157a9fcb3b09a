#pragma once

#include <cstdint>
#include <future>
#include <memory>

#include "control/OutputControlAccessRequestCallback.h"

namespace orvf {

class ByteDataHolder;
class OutputControlAccessRequest;

// The waiting side of one exchange with the output-control daemon: the
// access request reports to it, and it hands the reply record's bytes (or
// nothing) to whoever waits on its future. A reply whose type is not the one
// asked is refused: the records of two types differ, and reading one as the
// other would take a result code for a target power.
class OutputControlSendCommandRequest : public OutputControlAccessRequestCallback {
public:
    using Reply = std::shared_ptr<ByteDataHolder>;

    // expected_type: the type of the request sent.
    explicit OutputControlSendCommandRequest(std::int32_t expected_type);
    ~OutputControlSendCommandRequest() override;

    // A new access request bound to this callback; the caller hands it to a
    // channel, which owns it from then on.
    OutputControlAccessRequest* CreateAccessRequest();
    std::future<Reply> GetFuture();

    void OnResponse(int result, const void* data) override;

private:
    const std::int32_t expected_type_;
    std::promise<Reply> promise_;
};

}  // namespace orvf
