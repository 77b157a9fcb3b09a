#pragma once

namespace orvf {

// Told by an access request when its pass over the devices has ended.
class EchonetAccessRequestCallback {
public:
    virtual ~EchonetAccessRequestCallback() = default;
    virtual void OnResponse() {}
};

}  // namespace orvf
