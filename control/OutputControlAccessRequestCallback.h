#pragma once

namespace orvf {

// Who is told the outcome of one exchange with the output-control daemon.
class OutputControlAccessRequestCallback {
public:
    virtual ~OutputControlAccessRequestCallback();

    // result: one of the OutputControlAccessRequest codes; data: the
    // 512-byte receive buffer when result is 0, null otherwise.
    virtual void OnResponse(int result, const void* data);
};

}  // namespace orvf
