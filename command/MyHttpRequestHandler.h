#pragma once

#include <Poco/Net/HTTPRequestHandler.h>

#include <memory>
#include <string>

namespace orvf {

class HttpServerState;

// Serves one request: GET pages by their URI, POST command requests through
// the executor. Before either, the client's network and the request's site
// are checked (403), other methods are refused (405 with Allow) and an
// oversized body is refused before it is read (413). Every GET and POST that
// passes is answered with status 200.
class MyHttpRequestHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit MyHttpRequestHandler(std::shared_ptr<HttpServerState> state);
    ~MyHttpRequestHandler() override;

    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override;

    // The row of the page table the URI reaches (its URI text, the first row
    // that matches: exact rows the whole raw URI, prefix rows its start); ""
    // for none.
    static std::string MatchPage(const std::string& uri);
    // The body of the GET page, without the final "\n"; "Unknown Request"
    // for a URI that reaches no built page.
    static std::string Page(const std::string& uri);
    // A request or reply text fit for a log line: the SFTP password masked,
    // line breaks and control bytes escaped, long texts cut.
    static std::string LogText(const std::string& text);

private:
    void HandleGet(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    void HandlePost(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);

    std::shared_ptr<HttpServerState> state_;
};

}  // namespace orvf
