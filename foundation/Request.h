#pragma once

#include <Poco/AutoPtr.h>
#include <Poco/Notification.h>

namespace orvf {

// A unit of work posted to a Channel and run on its worker thread. Requests
// are reference-counted; the worker releases a request after running it.
// Execute should catch what it can meet and log it; the worker still survives
// anything that escapes.
class Request : public Poco::Notification {
public:
    using Ptr = Poco::AutoPtr<Request>;

    Request() = default;

    virtual void Execute();

protected:
    ~Request() override;
};

}  // namespace orvf
