#include "foundation/WorkerThreadRunnable.h"

#include <exception>
#include <string>

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>
#include <Poco/Notification.h>
#include <Poco/NotificationQueue.h>

#include "foundation/LoggerLog.h"
#include "foundation/Request.h"

namespace orvf {

namespace {
const std::string kTag = "Channel";
// An idle worker sleeps until a request comes or the channel wakes it to
// stop: Channel::Stop repeats the wake-up until the worker has left, so a
// stop never waits for this bound. It only limits what a wake-up lost
// between the stop check and the wait (an owner that wakes once) costs.
const long kWaitMilliseconds = 60000;

void LogEscaped(const Request& request, const std::string& text) {
    LoggerLog::Error(kTag, "Request exception. name[" + request.name() + "] message[" + text + "]");
}
}  // namespace

WorkerThreadRunnable::WorkerThreadRunnable(Poco::NotificationQueue* queue)
    : queue_(queue), stop_(false), finished_(Poco::Event::EVENT_MANUALRESET) {}

WorkerThreadRunnable::~WorkerThreadRunnable() = default;

void WorkerThreadRunnable::run() {
    while (!stop_.load()) {
        Poco::AutoPtr<Poco::Notification> notification(queue_->waitDequeueNotification(kWaitMilliseconds));
        if (!notification) continue;
        Request* request = dynamic_cast<Request*>(notification.get());
        if (request == nullptr) continue;
        // One faulty request must not end the channel: the requests behind it
        // still have to run.
        try {
            request->Execute();
        } catch (const Poco::Exception& e) {
            LogEscaped(*request, e.displayText());
        } catch (const std::exception& e) {
            LogEscaped(*request, e.what());
        } catch (...) {
            LogEscaped(*request, "unknown exception");
        }
    }
    finished_.set();
}

void WorkerThreadRunnable::ClearStop() {
    finished_.reset();
    stop_.store(false);
}

void WorkerThreadRunnable::SetStop() {
    stop_.store(true);
}

bool WorkerThreadRunnable::WaitFinished(long milliseconds) {
    return finished_.tryWait(milliseconds);
}

}  // namespace orvf
