/*
 * Creates the request handlers for the HTTP server; each holds its own shared_ptr, so the state
 * lives while any handler does.
 */
#include "command/MyHttpRequestHandlerFactory.h"

#include <utility>

#include "command/MyHttpRequestHandler.h"

namespace orvf {

MyHttpRequestHandlerFactory::MyHttpRequestHandlerFactory(std::shared_ptr<HttpServerState> state)
    : state_(std::move(state)) {}

MyHttpRequestHandlerFactory::~MyHttpRequestHandlerFactory() = default;

Poco::Net::HTTPRequestHandler* MyHttpRequestHandlerFactory::createRequestHandler(const Poco::Net::HTTPServerRequest&) {
    // Poco's server takes ownership and deletes the handler after the request.
    return new MyHttpRequestHandler(state_);
}

}  // namespace orvf
