#pragma once

#include <Poco/Net/HTTPRequestHandler.h>

#include <memory>
#include <string>
#include <vector>

namespace orvf {

class HttpClientSocketImpl;
class HttpServerState;
struct OutputControlScheduleData;

// Serves one request: GET pages by their URI, POST command requests through
// the executor. Before either, the client's network and the request's site
// are checked (403) and other methods are refused (405 with Allow). A POST
// body is framed strictly (one Content-Length, or chunked: 400, 501), read
// within the body limit (413) and the request's deadline (408). What a
// browser asks for is trusted only when it tells that this site sent it or
// carries this start's token: a page that changes something then shows a
// confirmation page instead, a command is refused (403). Every GET and POST
// that passes is answered with status 200.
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

    // ---- Maintenance pages ----
    // The file's lines as text in a pre block, without the log's own flush
    // lines ("INFO] FLUSH"); the opening tag alone when it cannot be read.
    static std::string GetLogFile(const std::string& path);
    // The URI's last character as the level 0-4 of the three logs, stored
    // as "LogLevel"; "SUCCESS" or "FAILURE".
    static std::string ChangeLogLevel(const std::string& uri);
    // "/ChangeLoggerSetting/<key>/<value>" for a tunable daemon setting
    // (IsTunableSetting) and a value its rule takes
    // (LoggerSettingXmlManager::IsValidValue); "SUCCESS" or "FAILURE" with a
    // warning, nothing changed then.
    static std::string ChangeLoggerSetting(const std::string& uri);
    // Whether the page may change the daemon setting
    // (LoggerSettingXmlManager::IsTunableKey).
    static bool IsTunableSetting(const std::string& key);
    // Every daemon setting in a table, the SFTP password masked.
    static std::string GetLoggerSettings();
    // The plant settings back to the factory default through the settings
    // edit end command, run here and never sent to the cloud server.
    static std::string ResetLogger();
    // Every log written out, the output-control daemon's too.
    static std::string FlushLog();

    // The page /OutputScheduleInfo: the current output rate, the
    // output-control settings, the daemon's update information and the
    // schedules of the coming week.
    static std::string GetOutputScheduleInfo();
    // Appends one table row per JST day from the first row's day to the last
    // row's, one cell per half hour up to the last row; each row goes into
    // the cell of its own half hour (a later row of one cell wins), a rate
    // below 100 in red.
    static void CreateScheduleTable(std::string& page, const std::vector<OutputControlScheduleData>& rows);
    // The page /GetOutputControlFileList: flushes the logs, copies the
    // folder's files into the emptied temporary log folder and lists the
    // copies. One request at a time; the temporary folder must be a real
    // folder of this process's user (made 0700), else the list is empty.
    static std::string GetOutputControlFileList(const std::string& folder);

    // ---- Pages that change the logger ----
    // Whether the page the URI reaches changes something (a level, a
    // setting, the plant settings, the logs, the temporary log folder).
    static bool ChangesState(const std::string& uri);
    // The URI without a last "?confirm=<hex>" and that token ("" for none).
    static void SplitConfirmation(const std::string& uri, std::string* page, std::string* token);
    // What a browser gets for such a page when nothing tells that this site
    // sent it: the change named, and a link to it with the token.
    static std::string ConfirmationPage(const std::string& uri, const std::string& token);

private:
    void HandleGet(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                   HttpClientSocketImpl* connection);
    void HandlePost(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                    HttpClientSocketImpl* connection);
    // The POST body, framed strictly and read within the limits and the
    // request's deadline; false when the request was refused (answered).
    bool ReadBody(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                  HttpClientSocketImpl* connection, std::string* text);

    std::shared_ptr<HttpServerState> state_;
};

}  // namespace orvf
