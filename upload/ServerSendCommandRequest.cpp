/*
 * Runs one exchange with the cloud server per request object and hands the outcome to whoever
 * holds the future. Execute pauses briefly, gets the document text, passes it through MqttIf
 * (initialize, setup, dataSend, destroy), parses the reply and answers through Fulfil. StopSends
 * and the destructor answer through Fulfil too, and the first answer stands. Process-wide atomics
 * publish the last activity, the build phase and the stop, which ServerSendManager::WaitResult
 * reads to decide how long to wait. Where both locks are needed, the registry's is taken before
 * the request's own.
 */
#include "upload/ServerSendCommandRequest.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <thread>
#include <unordered_set>
#include <utility>

#include <Poco/Exception.h>

#include "foundation/LogSafeText.h"
#include "foundation/LoggerLog.h"
#include "foundation/UrlUtil.h"
#include "platform/MqttIf.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingXmlManager.h"
#include "settings/XmlDataGeneral.h"
#include "upload/SendReplyCommand.h"
#include "upload/SendRequestResult.h"
#include "upload/ServerSendCommandRequestCreator.h"

namespace orvf {

namespace {

const std::string kTag = "SvrSndCmdRq";
const std::size_t kDebugMessageLength = 200;
const auto kPaceDelay = std::chrono::milliseconds(100);

// When an exchange last started or ended, in steady-clock nanoseconds.
std::atomic<std::int64_t> g_last_activity{0};
// Per thread, so that WaitResult can tell it was called from inside an Execute: waiting there for
// a request still queued behind the running one could block the worker on itself.
thread_local bool t_executing = false;
// One flag for the whole process, so it describes a build correctly only while a single Execute
// runs at a time.
std::atomic<bool> g_building{false};

std::atomic<bool> g_sends_stopped{false};

// The requests that exist, for StopSends. Never destroyed: a request may
// still go while the process exits.
struct LiveRequests {
    // Guards the set and also keeps its pointers alive: a destructor has to take this lock to
    // unregister, so no listed request can vanish while StopSends walks the set.
    std::mutex mutex;
    std::unordered_set<ServerSendCommandRequest*> set;
};

LiveRequests& Live() {
    static auto* live = new LiveRequests();
    return *live;
}

std::mutex& BuildHookMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void()>& BuildHook() {
    static std::function<void()> hook;
    return hook;
}

void NoteActivity() {
    g_last_activity = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
}

// Marks the worker busy with an exchange from its start to its end.
class ActivityScope {
public:
    // Execute declares its scope first, so the destructor runs last: the closing time is noted
    // after the promise is set, and on the early return as well.
    ActivityScope() {
        t_executing = true;
        NoteActivity();
    }
    ~ActivityScope() {
        NoteActivity();
        t_executing = false;
    }
    ActivityScope(const ActivityScope&) = delete;
    ActivityScope& operator=(const ActivityScope&) = delete;
};

std::string PlantServerUrl() {
    SystemSettingXmlManager* settings = SystemSettingXmlManager::GetInstance();
    if (settings == nullptr) return std::string();
    const std::shared_ptr<const XmlDataGeneral> general = settings->GetGeneral();
    return general ? general->GetServerUrl() : std::string();
}

// Marks the document build, and notes the exchange's start when it is done:
// a waiter's window counts from there, not from the build.
class BuildScope {
public:
    BuildScope() { g_building = true; }
    // The time is stamped before the flag drops. The other way round there would be a moment with
    // the flag clear and the time still that of the build's start.
    ~BuildScope() {
        NoteActivity();
        g_building = false;
    }
    BuildScope(const BuildScope&) = delete;
    BuildScope& operator=(const BuildScope&) = delete;
};

// Calls destroy when an exchange that was initialised ends, however it ends.
class DestroyGuard {
public:
    // There are two ways out. Release calls destroy on the normal path and lets its exception
    // reach Execute's handlers; the destructor covers unwinding, where a second exception would
    // terminate the process, and therefore swallows it.
    DestroyGuard() = default;
    ~DestroyGuard() {
        if (!armed_) return;
        try {
            MqttIf::destroy();
        } catch (...) {
        }
    }
    DestroyGuard(const DestroyGuard&) = delete;
    DestroyGuard& operator=(const DestroyGuard&) = delete;
    void Arm() { armed_ = true; }
    void Release() {
        if (!armed_) return;
        // Disarmed before the call, so that a destroy that throws is not called a second time by
        // the destructor.
        armed_ = false;
        MqttIf::destroy();
    }

private:
    bool armed_ = false;
};

}  // namespace

// The raw pointer is wrapped before anything else runs, so the command is freed even if the other
// constructor throws.
ServerSendCommandRequest::ServerSendCommandRequest(SendReplyCommand* command)
    : ServerSendCommandRequest(std::unique_ptr<SendReplyCommand>(command)) {}

ServerSendCommandRequest::ServerSendCommandRequest(std::unique_ptr<SendReplyCommand> command)
    : command_(std::move(command)), fulfilled_(false) {
    // Read once, at construction: a later change of the plant's settings does not reach a request
    // that already exists, only SetUrl does.
    url_ = PlantServerUrl();
    // Registered as the last step, so StopSends cannot find a request whose members are not set up
    // yet.
    LiveRequests& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.set.insert(this);
}

ServerSendCommandRequest::~ServerSendCommandRequest() {
    {
        // First: StopSends, which holds the lock, may be answering this one.
        LiveRequests& live = Live();
        std::lock_guard<std::mutex> lock(live.mutex);
        live.set.erase(this);
    }
    // Whoever waits on the future gets an answer even when the request was
    // dropped without running.
    Fulfil(std::make_shared<SendRequestResult>(SendRequestResult::kCodeNotRun));
}

// A bad URL is stored all the same and only warned about here; Execute is what refuses it. A call
// made after Execute has copied the URL no longer affects that exchange. Logging happens outside
// the lock, on copies.
void ServerSendCommandRequest::SetUrl(const std::string& url) {
    std::string previous;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        previous = url_;
        url_ = url;
    }
    LoggerLog::Info(kTag, "Send URL override. [" + LogSafeText::MaskUrl(previous) + "] -> [" +
                              LogSafeText::MaskUrl(url) + "]");
    if (!url.empty() && !UrlUtil::IsValidServerUrl(url)) {
        LoggerLog::Warning(kTag, "Invalid send URL. [" + LogSafeText::MaskUrl(url) + "]");
    }
}

std::string ServerSendCommandRequest::GetUrl() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return url_;
}

ServerSendCommandRequest::ResultFuture ServerSendCommandRequest::GetFuture() {
    return promise_.get_future();
}

std::string ServerSendCommandRequest::GetMessage() const {
    return command_ ? command_->ToString() : std::string();
}

std::chrono::steady_clock::time_point ServerSendCommandRequest::LastActivity() {
    // Turns the stored count back into a time point: 5,000,000,000 becomes five seconds after the
    // clock's epoch, and the initial 0 the epoch itself.
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(g_last_activity.load()));
}

bool ServerSendCommandRequest::IsExecutingOnThisThread() { return t_executing; }

bool ServerSendCommandRequest::IsBuildingDocument() { return g_building.load(); }

void ServerSendCommandRequest::SetDocumentBuildHookForTest(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(BuildHookMutex());
    BuildHook() = std::move(hook);
}

void ServerSendCommandRequest::StopSends() {
    // Set before the walk, so a request created after it, which the walk misses, still finds the
    // flag when it executes. An Execute already past its check carries on, and Fulfil then drops
    // its result.
    g_sends_stopped = true;
    LiveRequests& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    for (ServerSendCommandRequest* request : live.set) {
        try {
            request->Fulfil(std::make_shared<SendRequestResult>(SendRequestResult::kCodeNotRun));
        } catch (...) {
            // Out of memory at worst; the request's own end answers it.
        }
    }
}

// Lifts the flag only. Requests answered by the stop stay answered: one that executes after this
// would still send, but its result would be dropped.
void ServerSendCommandRequest::ResumeSends() { g_sends_stopped = false; }

bool ServerSendCommandRequest::AreSendsStopped() { return g_sends_stopped.load(); }

void ServerSendCommandRequest::Execute() {
    const ActivityScope activity;
    int code = SendRequestResult::kCodeOk;
    std::string reply;
    try {
        // The pause comes before the URL and the stop flag are read, so a SetUrl or StopSends
        // during it still takes effect.
        std::this_thread::sleep_for(kPaceDelay);
        const std::string url = GetUrl();
        if (g_sends_stopped.load()) {
            // Answered by the stop already; nothing goes out after it.
            return;
        } else if (!url.empty() && !UrlUtil::IsValidServerUrl(url)) {
            // Refused without connecting: only http and https servers.
            LoggerLog::Warning(kTag, "Invalid send URL. [" + LogSafeText::MaskUrl(url) + "]");
        } else if (!url.empty()) {
            std::string message;
            {
                const BuildScope build;
                std::function<void()> hook;
                {
                    // The hook is copied under the lock and run without it, so a slow hook does
                    // not block a thread that replaces it.
                    std::lock_guard<std::mutex> lock(BuildHookMutex());
                    hook = BuildHook();
                }
                if (hook) hook();
                message = GetMessage();
            }
            LoggerLog::Verbose(kTag, "Send URL [" + LogSafeText::MaskUrl(url) + "]");
            LoggerLog::Verbose(kTag, "Send Msg [" + message + "]");
            // At most the first 200 bytes: a document of 1,000 bytes is cut, one of 150 is logged
            // whole.
            LoggerLog::Debug(kTag, "Send Msg [" + message.substr(0, kDebugMessageLength) + "]");

            DestroyGuard guard;
            if (MqttIf::initialize() != 0) {
                code = SendRequestResult::kCodeInitializeFailed;
            } else {
                // Armed only after initialize succeeded, so a failed initialize is not followed by
                // a destroy.
                guard.Arm();
                const int setup = MqttIf::setup(MqttIf::kSetupMode);
                if (setup != 0) {
                    code = SendRequestResult::kCodeSetupFailed;
                    LoggerLog::Warning(kTag, "setup fail. [" + std::to_string(setup) + "]");
                } else {
                    // Lives only for this exchange; the NUL at 0 keeps a
                    // misbehaving layer from leaving old bytes readable.
                    std::unique_ptr<char[]> buffer(new char[MqttIf::kReplyBufferSize]);
                    buffer[0] = '\0';
                    const int sent =
                        MqttIf::dataSend(MqttIf::kSendKind, url.c_str(), message.c_str(), buffer.get(),
                                         MqttIf::kReplyBufferSize,
                                         LoggerSettingXmlManager::GetInstance()->GetCloudAccessTimeout());
                    if (sent != 0) {
                        code = SendRequestResult::kCodeDataSendFailed;
                        LoggerLog::Warning(kTag, "datSnd fail. [" + std::to_string(sent) + "]");
                    } else {
                        // The length search stops at the buffer's size, so a reply without a
                        // terminator is taken whole and nothing beyond it is read. A buffer
                        // starting with 'O', 'K', NUL gives a reply of 2 characters.
                        reply.assign(buffer.get(), ::strnlen(buffer.get(), MqttIf::kReplyBufferSize));
                        LoggerLog::Verbose(kTag, "Rcv Msg [" + LogSafeText::Escape(reply) + "]");
                    }
                }
                // Still inside the try: if destroy throws here, the handlers replace even a good
                // reply with kCodeNotRun.
                guard.Release();
            }
        }
    } catch (const Poco::Exception& e) {
        LoggerLog::Error(kTag, "Send fail. [" + e.displayText() + "]");
        // Overwrites a code set earlier, such as kCodeSetupFailed, and the reply is cleared with
        // it so that no text is parsed for an exchange that broke off.
        code = SendRequestResult::kCodeNotRun;
        reply.clear();
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, "Send fail. [" + std::string(e.what()) + "]");
        code = SendRequestResult::kCodeNotRun;
        reply.clear();
    } catch (...) {
        LoggerLog::Error(kTag, "Send fail. [unknown]");
        code = SendRequestResult::kCodeNotRun;
        reply.clear();
    }

    std::shared_ptr<SendRequestResult> result;
    try {
        result = std::make_shared<SendRequestResult>(code);
        result->Parse(reply);
    } catch (...) {
        // Out of memory at worst; the destructor still answers the future.
        return;
    }
    Fulfil(std::move(result));
}

// The lock makes the test and the setting one step, so a worker finishing and a StopSends on
// another thread cannot both set the value. The flag goes up only after set_value succeeded; a
// future_error also counts as answered, while any other exception leaves the request open for a
// later answer.
void ServerSendCommandRequest::Fulfil(ResultPtr result) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fulfilled_) return;
    try {
        promise_.set_value(std::move(result));
        fulfilled_ = true;
    } catch (const std::future_error&) {
        fulfilled_ = true;
    }
}

}  // namespace orvf
