#pragma once

#include <list>
#include <memory>

#include "foundation/Request.h"

namespace orvf {

class EchonetAccessRequestCallback;
class EchonetDeviceController;

// One access pass of the ECHONET Lite channel: every device controller of
// the list reads its device (one that has answered in this cycle does
// nothing), then the callback hears that the pass has ended.
class EchonetAccessRequest : public Request {
public:
    using DeviceControllerList = std::list<std::shared_ptr<EchonetDeviceController>>;

    // The callback is not owned and outlives the request.
    explicit EchonetAccessRequest(EchonetAccessRequestCallback* callback);

    void SetDeviceControllers(const DeviceControllerList& list);
    void Execute() override;

protected:
    ~EchonetAccessRequest() override;

private:
    EchonetAccessRequestCallback* callback_;
    DeviceControllerList device_list_;
};

}  // namespace orvf
