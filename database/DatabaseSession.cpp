#include "database/DatabaseSession.h"

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/SessionFactory.h>

#include <atomic>
#include <climits>
#include <exception>
#include <utility>

#include "database/DatabaseManager.h"
#include "foundation/FileUtil.h"
#include "foundation/LoggerLog.h"
#include "foundation/SingletonRegistry.h"

namespace orvf {

namespace {

const std::string kConnector = "SQLite";

// The framework's session factory is a static built on first use and
// destroyed at exit in the reverse order of building. Built here, before
// main, it outlives the database singletons, whose destructors (run at exit)
// unregister the connector from it.
const bool g_session_factory_built = (Poco::Data::SessionFactory::instance(), true);

std::atomic<std::size_t>& Timeout() {
    static std::atomic<std::size_t> timeout{DatabaseSession::kTimeoutSeconds};
    return timeout;
}

}  // namespace

DatabaseSession::DatabaseSession(std::string tag, std::string open_error, TableCreator create_tables,
                                 int reuse_limit, WriteSwitch write_switch)
    : tag_(std::move(tag)),
      open_error_(std::move(open_error)),
      create_tables_(std::move(create_tables)),
      reuse_limit_(reuse_limit),
      write_switch_(write_switch) {
    Poco::Data::SQLite::Connector::registerConnector();
}

DatabaseSession::~DatabaseSession() {
    {
        Poco::Mutex::ScopedLock lock(mutex_);
        CloseLocked();
    }
    Poco::Data::SQLite::Connector::unregisterConnector();
}

bool DatabaseSession::Open(const std::string& path) { return TryOpen(path) == OpenResult::kOpen; }

DatabaseSession::OpenResult DatabaseSession::TryOpen(const std::string& path) {
    FileUtil* files = FileUtil::GetInstance();
    const bool follow = write_switch_ == WriteSwitch::kFollow;
    if (follow && !files->IsDbWriteEnable()) {
        LoggerLog::Verbose(tag_, path + " write disable");
        return OpenResult::kWriteDisabled;
    }
    try {
        Poco::Mutex::ScopedLock lock(mutex_);
        // The switch-off may have come while this thread waited for the lock.
        if (follow && !files->IsDbWriteEnable()) {
            LoggerLog::Verbose(tag_, path + " write disable");
            return OpenResult::kWriteDisabled;
        }
        if (session_) {
            if (path_ == path && (reuse_limit_ < 0 || reuse_count_ <= reuse_limit_)) {
                if (reuse_count_ < INT_MAX) ++reuse_count_;
                return OpenResult::kOpen;
            }
            CloseLocked();
        }
        session_ = std::make_unique<Poco::Data::Session>(kConnector, path, Timeout().load());
        path_ = path;
        reuse_count_ = 0;
        if (create_tables_) create_tables_(*session_);
        return OpenResult::kOpen;
    } catch (const std::exception& e) {
        DatabaseManager::ReportFailure(tag_, open_error_, e, true);
        return OpenResult::kFailed;
    }
}

void DatabaseSession::Close() {
    Poco::Mutex::ScopedLock lock(mutex_);
    CloseLocked();
}

Poco::Data::Session& DatabaseSession::Get() { return *session_; }

std::string DatabaseSession::Path() const {
    Poco::Mutex::ScopedLock lock(mutex_);
    return path_;
}

int DatabaseSession::ReuseCount() const {
    Poco::Mutex::ScopedLock lock(mutex_);
    return reuse_count_;
}

bool DatabaseSession::IsOpen() const {
    Poco::Mutex::ScopedLock lock(mutex_);
    return session_ != nullptr;
}

void DatabaseSession::SetTimeoutForTest(std::size_t seconds) {
    static const bool registered = [] {
        SingletonRegistry::Register([] { Timeout() = kTimeoutSeconds; });
        return true;
    }();
    (void)registered;
    Timeout() = seconds;
}

void DatabaseSession::CloseLocked() {
    if (session_) {
        try {
            session_->close();
        } catch (const std::exception& e) {
            LoggerLog::Error(tag_, "Close DB err. [" + path_ + "] [" + std::string(e.what()) + "]");
        }
        session_.reset();
    }
    path_.clear();
    reuse_count_ = 0;
}

}  // namespace orvf
