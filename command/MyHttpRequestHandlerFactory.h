#pragma once

#include <Poco/Net/HTTPRequestHandlerFactory.h>

#include <memory>

namespace orvf {

class HttpServerState;

// Gives every request a fresh handler sharing the server's state.
class MyHttpRequestHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit MyHttpRequestHandlerFactory(std::shared_ptr<HttpServerState> state);
    ~MyHttpRequestHandlerFactory() override;

    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;

private:
    std::shared_ptr<HttpServerState> state_;
};

}  // namespace orvf
