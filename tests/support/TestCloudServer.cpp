/*
 * Runs a small Poco HTTP or HTTPS server on loopback that answers commands from a script and
 * remembers what it was sent. A handler on a pool thread parses the body, Take records the request
 * and picks the answer, Hold waits out the delay or release, and Finished takes the request out of
 * the in-flight count. Test threads and handlers meet in one shared State, guarded by its mutex.
 * Stop must wake the waiting handlers before it joins them; after it the server can be started
 * again, with requests and replies still kept.
 */
#include "support/TestCloudServer.h"

#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/StreamCopier.h>
#include <Poco/ThreadPool.h>

#include "foundation/XmlNode.h"

namespace orvf {

// One condition variable serves delayed replies, held replies and WaitForRequests alike. Hence
// changes are announced with notify_all, and each wait checks its own predicate, so a wake-up
// meant for another waiter does no harm.
struct TestCloudServer::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    // How often ReleaseHeld was called.
    std::uint64_t releases = 0;
    Reply default_reply;
    bool default_reply_set = false;
    std::string default_status = "SUCCESS";
    std::map<std::string, Reply> replies;
    std::vector<Received> requests;
    std::size_t in_flight = 0;
    std::size_t max_concurrent = 0;
    SummaryRows summary_rows;

    // Under the lock: keeps the summary rows of a request that is answered
    // with SUCCESS.
    void KeepSummaryRows(const Received& received, const Reply& reply) {
        if (received.command != "ReceiveLog" && received.command != "ReceiveMeasurementData") return;
        // Looks at the reply's text, so a scripted body counts only if it holds the status element
        // in exactly this form.
        if (reply.http_status != 200 || reply.body.find("<status>SUCCESS</status>") == std::string::npos) return;
        const std::unique_ptr<XmlNode> tree = XmlNode::ParseString(received.body);
        const XmlNode* device = tree ? tree->Find("requestData/sun_summary_data/d") : nullptr;
        if (device == nullptr) return;
        for (const auto& record : *device->children_) {
            if (record->name_ != "p") continue;
            // The first record of a key creates the row with writes 0 and raises it to 1; the same
            // key again replaces value, sc and fs and makes it 2.
            SummaryRow& row = summary_rows[{record->GetAttribute("commonid"), record->GetAttribute("t")}];
            row.value = record->value_;
            row.sc = record->GetAttribute("sc");
            row.fs = record->GetAttribute("fs");
            ++row.writes;
        }
    }

    // Records the request and picks its answer; ticket: the releases so
    // far, which a held answer waits to see passed.
    Reply Take(Received received, std::uint64_t& ticket) {
        std::lock_guard<std::mutex> lock(mutex);
        // Read in the same locked step that records the request. A test that has seen the request
        // arrive can therefore call ReleaseHeld and be sure that it covers this one.
        ticket = releases;
        // Numbered from the current list, so counting starts at 1 again after ClearRequests.
        received.index = requests.size() + 1;
        ++in_flight;
        if (in_flight > max_concurrent) max_concurrent = in_flight;
        Reply reply;
        const auto scripted = replies.find(received.command);
        if (scripted != replies.end()) {
            reply = scripted->second;
        } else if (default_reply_set) {
            reply = default_reply;
        } else {
            reply.body = ResponseDocument(received.id, default_status);
        }
        std::string::size_type at = 0;
        while ((at = reply.body.find("{id}", at)) != std::string::npos) {
            reply.body.replace(at, 4, received.id);
            // Steps past the inserted id, so an id that itself contains the placeholder is not
            // expanded again.
            at += received.id.size();
        }
        // Must come before the move below, which takes the body away. The rows are kept before the
        // answer goes out, so a client that times out and sends the same records again shows up as
        // an overwrite.
        KeepSummaryRows(received, reply);
        requests.push_back(std::move(received));
        changed.notify_all();
        return reply;
    }

    // Waits the delay out; false when the server is stopping.
    bool Delay(std::chrono::milliseconds delay) {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate keeps other requests' notifications from ending the delay early; only the
        // time or Stop does.
        if (delay.count() > 0) changed.wait_for(lock, delay, [this] { return stopping; });
        return !stopping;
    }

    // The reply's delay, then a held answer's release; false when the
    // server is stopping.
    bool Hold(const Reply& reply, std::uint64_t ticket) {
        if (!Delay(reply.delay)) return false;
        std::unique_lock<std::mutex> lock(mutex);
        // With ticket 2, the wait ends once releases reaches 3. A release that came during the
        // delay above already counts, so the answer then goes without a further wait.
        if (reply.held) changed.wait(lock, [&] { return stopping || releases > ticket; });
        return !stopping;
    }

    void Finished() {
        std::lock_guard<std::mutex> lock(mutex);
        --in_flight;
        changed.notify_all();
    }
};

namespace {

// Writes the bytes, each after the pause (all at once without one); false
// when the server stopped first. Throws when the client has gone.
bool Trickle(TestCloudServer::State& state, Poco::Net::StreamSocket& socket, const std::string& bytes,
             std::chrono::milliseconds pause) {
    if (pause.count() <= 0) {
        if (!bytes.empty()) socket.sendBytes(bytes.data(), static_cast<int>(bytes.size()));
        return true;
    }
    // The pause comes before each byte, so 10 bytes at 50 ms take at least half a second. Stop is
    // noticed between bytes.
    for (const char byte : bytes) {
        if (!state.Delay(pause)) return false;
        socket.sendBytes(&byte, 1);
    }
    return true;
}

// Answers on the connection itself, byte by byte as the reply says.
void SendTrickled(TestCloudServer::State& state, Poco::Net::HTTPServerRequest& request,
                  const TestCloudServer::Reply& reply) {
    auto* raw = dynamic_cast<Poco::Net::HTTPServerRequestImpl*>(&request);
    if (raw == nullptr) return;
    // Takes the connection away from Poco's session, so the status line, headers and closing are
    // all done by hand here.
    Poco::Net::StreamSocket socket = raw->detachSocket();
    // Content-Length announces the whole body even if Stop later cuts the trickle short; the
    // client then gets fewer bytes than promised.
    const std::string head =
        "HTTP/1.1 " + std::to_string(reply.http_status) + " " +
        Poco::Net::HTTPResponse::getReasonForStatus(
            static_cast<Poco::Net::HTTPResponse::HTTPStatus>(reply.http_status)) +
        "\r\nContent-Type: text/xml; charset=UTF-8\r\nContent-Length: " + std::to_string(reply.body.size()) +
        "\r\nConnection: close\r\n\r\n";
    if (Trickle(state, socket, head, reply.header_byte_pause)) {
        Trickle(state, socket, reply.body, reply.body_byte_pause);
    }
    socket.close();
}

class CloudHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit CloudHandler(std::shared_ptr<TestCloudServer::State> state) : state_(std::move(state)) {}

    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
        TestCloudServer::Received received;
        received.method = request.getMethod();
        received.path = request.getURI();
        try {
            Poco::StreamCopier::copyToString(request.stream(), received.body);
        } catch (const std::exception&) {
            // Nothing has been recorded yet, so a request whose body cannot be read appears
            // neither in Requests nor in the in-flight count.
            return;
        }
        received.arrived = std::chrono::steady_clock::now();
        // With no tree or another root element, id and command stay empty; the request is still
        // recorded and normally gets the default answer.
        if (const std::unique_ptr<XmlNode> tree = XmlNode::ParseString(received.body)) {
            if (tree->name_ == "commandRequest") {
                received.id = tree->GetAttribute("id");
                received.command = tree->GetChildValue("command");
            }
        }
        std::uint64_t ticket = 0;
        // From here on the request counts as in flight, so each way out below must call Finished
        // exactly once.
        const TestCloudServer::Reply reply = state_->Take(std::move(received), ticket);
        try {
            // The result is not needed: after Stop an ordinary answer is written at once, and a
            // trickled one ends at its first paused byte.
            state_->Hold(reply, ticket);
            // Trickling takes precedence over chunked, which is not looked at on this path.
            if (reply.header_byte_pause.count() > 0 || reply.body_byte_pause.count() > 0) {
                SendTrickled(*state_, request, reply);
                state_->Finished();
                return;
            }
            response.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(reply.http_status));
            response.setContentType("text/xml; charset=UTF-8");
            if (reply.chunked) {
                response.setChunkedTransferEncoding(true);
            } else {
                response.setContentLength64(static_cast<Poco::Int64>(reply.body.size()));
            }
            response.setKeepAlive(false);
            response.send() << reply.body;
        } catch (const std::exception&) {
            // The client gave up (a time-out test); nothing to answer.
        }
        state_->Finished();
    }

private:
    std::shared_ptr<TestCloudServer::State> state_;
};

class CloudHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit CloudHandlerFactory(std::shared_ptr<TestCloudServer::State> state) : state_(std::move(state)) {}

    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        // Poco's server connection owns the handler and deletes it after the request.
        return new CloudHandler(state_);
    }

private:
    std::shared_ptr<TestCloudServer::State> state_;
};

}  // namespace

TestCloudServer::TestCloudServer() : state_(std::make_shared<State>()) {}

TestCloudServer::~TestCloudServer() {
    // An exception leaving a destructor would end the test program.
    try {
        Stop();
    } catch (...) {
    }
}

void TestCloudServer::Start(std::uint16_t port) { StartOn(false, "", "", port); }

void TestCloudServer::StartTls(const std::string& certificate_file, const std::string& key_file,
                               std::uint16_t port) {
    StartOn(true, certificate_file, key_file, port);
}

void TestCloudServer::StartOn(bool secure, const std::string& certificate_file, const std::string& key_file,
                              std::uint16_t port) {
    // server_ doubles as the started flag; Stop resets it, which makes a new start possible.
    if (server_) throw std::logic_error("test cloud already started");
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Left over from an earlier Stop, the flag would end every delay and hold at once.
        state_->stopping = false;
    }
    const Poco::Net::SocketAddress address("127.0.0.1", port);
    std::unique_ptr<Poco::Net::ServerSocket> socket;
    if (secure) {
        Poco::Net::initializeSSL();
        // Set before the steps that can throw, so Stop still undoes the initialisation when the
        // certificate or the port fails.
        ssl_initialized_ = true;
        // Poco expects the key file before the certificate file, the reverse of this function's
        // parameters.
        Poco::Net::Context::Ptr context(new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, key_file,
                                                               certificate_file, "", Poco::Net::Context::VERIFY_NONE));
        socket.reset(new Poco::Net::SecureServerSocket(address, 64, context));
    } else {
        socket.reset(new Poco::Net::ServerSocket(address, 64));
    }
    // Read back from the bound socket, since port 0 lets the system choose.
    port_ = socket->address().port();
    secure_ = secure;

    Poco::Net::HTTPServerParams::Ptr params(new Poco::Net::HTTPServerParams);
    // A held or delayed reply keeps its thread. With eight of them waiting, a ninth connection
    // stays queued and is not recorded until one finishes.
    params->setMaxThreads(8);
    params->setMaxQueued(64);
    params->setKeepAlive(false);
    params->setTimeout(Poco::Timespan(10, 0));
    pool_.reset(new Poco::ThreadPool(2, 16));
    // The server takes over the factory and shares the listening socket, but only refers to the
    // pool, which must therefore outlive it.
    server_.reset(new Poco::Net::HTTPServer(new CloudHandlerFactory(state_), *pool_, *socket, params));
    server_->start();
}

void TestCloudServer::ReleaseHeld() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // A counter rather than a flag: requests that arrive later take the new value as their ticket
    // and wait for the next release.
    ++state_->releases;
    state_->changed.notify_all();
}

TestCloudServer::Reply TestCloudServer::StatusReply(const std::string& status, std::chrono::milliseconds delay,
                                                    bool held) {
    Reply reply;
    // The placeholder stays in the body until Take fills in the id of each request.
    reply.body = ResponseDocument("{id}", status);
    reply.delay = delay;
    reply.held = held;
    return reply;
}

void TestCloudServer::Stop() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Comes before the join below, which would otherwise wait for held replies that nobody
        // releases.
        state_->stopping = true;
        state_->changed.notify_all();
    }
    if (server_) {
        server_->stopAll(true);
        // Every connection thread is done once the pool has joined them.
        pool_->joinAll();
        server_.reset();
        pool_.reset();
    }
    if (ssl_initialized_) {
        Poco::Net::uninitializeSSL();
        ssl_initialized_ = false;
    }
}

std::uint16_t TestCloudServer::Port() const { return port_; }

std::string TestCloudServer::Url(const std::string& path) const { return UrlWithHost("127.0.0.1", path); }

std::string TestCloudServer::UrlWithHost(const std::string& host, const std::string& path) const {
    // The port is 0 before the first start, so build URLs only after it.
    return std::string(secure_ ? "https" : "http") + "://" + host + ":" + std::to_string(port_) + path;
}

void TestCloudServer::SetDefaultStatus(const std::string& status) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->default_status = status;
    // The later of SetDefaultStatus and SetDefaultReply wins; replies scripted for a command go
    // before both.
    state_->default_reply_set = false;
}

void TestCloudServer::SetDefaultReply(const Reply& reply) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->default_reply = reply;
    state_->default_reply_set = true;
}

void TestCloudServer::SetReply(const std::string& command, const Reply& reply) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->replies[command] = reply;
}

void TestCloudServer::ClearReplies() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->replies.clear();
    state_->default_reply_set = false;
    state_->default_status = "SUCCESS";
}

std::vector<TestCloudServer::Received> TestCloudServer::Requests() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->requests;
}

std::size_t TestCloudServer::RequestCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->requests.size();
}

void TestCloudServer::ClearRequests() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->requests.clear();
    // Requests still being served go on counting: with two held, the new maximum starts at 2, not
    // 0.
    state_->max_concurrent = state_->in_flight;
}

bool TestCloudServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    // Returns at once if enough are already recorded, and false at the time-out. Stop does not end
    // this wait.
    return state_->changed.wait_for(lock, timeout, [&] { return state_->requests.size() >= count; });
}

TestCloudServer::SummaryRows TestCloudServer::SummaryRecords() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->summary_rows;
}

std::size_t TestCloudServer::SummaryOverwrites() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::size_t overwrites = 0;
    // No row exists without a write, so the subtraction cannot wrap. Rows written once and three
    // times add 0 and 2.
    for (const auto& row : state_->summary_rows) overwrites += row.second.writes - 1;
    return overwrites;
}

void TestCloudServer::ClearSummaryRecords() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->summary_rows.clear();
}

std::size_t TestCloudServer::InFlight() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Lowered only after the answer is written, so a client may already have its reply while this
    // still counts the request.
    return state_->in_flight;
}

std::size_t TestCloudServer::MaxConcurrent() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->max_concurrent;
}

std::string TestCloudServer::ResponseDocument(const std::string& id, const std::string& status,
                                              const std::string& response_data) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<commandResponse id=\"" + id + "\"><status>" +
                       status + "</status>";
    // Inserted without escaping, so the text may hold elements but must be well-formed itself.
    if (!response_data.empty()) text += "<responseData>" + response_data + "</responseData>";
    text += "</commandResponse>\n";
    return text;
}

}  // namespace orvf
