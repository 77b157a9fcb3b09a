#include "database/DatabaseSession.h"

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/SessionFactory.h>
#include <Poco/Exception.h>
#include <Poco/String.h>
#include <Poco/Data/Extraction.h>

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

std::atomic<bool>& Synced() {
    static std::atomic<bool> synced{true};
    return synced;
}

DatabaseSession::Options WithReuseLimit(int reuse_limit) {
    DatabaseSession::Options options;
    options.reuse_limit = reuse_limit;
    return options;
}

// SQLite's URI form of a path, which can ask that no file be made.
std::string ExistingFileUri(const std::string& path) {
    std::string uri = "file:";
    for (const char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            static const char kHex[] = "0123456789ABCDEF";
            const auto byte = static_cast<unsigned char>(c);
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 0x0F];
        } else {
            uri += c;
        }
    }
    return uri + "?mode=rw";
}

}  // namespace

const char* const DatabaseSession::kJournalModePragma = "PRAGMA journal_mode=DELETE";
const char* const DatabaseSession::kSynchronousPragma = "PRAGMA synchronous=FULL";

DatabaseSession::DatabaseSession(std::string tag, std::string open_error, TableCreator create_tables,
                                 int reuse_limit)
    : DatabaseSession(std::move(tag), std::move(open_error), std::move(create_tables), WithReuseLimit(reuse_limit)) {}

DatabaseSession::DatabaseSession(std::string tag, std::string open_error, TableCreator create_tables,
                                 Options options)
    : tag_(std::move(tag)),
      open_error_(std::move(open_error)),
      create_tables_(std::move(create_tables)),
      options_(std::move(options)) {
    Poco::Data::SQLite::Connector::registerConnector();
}

DatabaseSession::Options DatabaseSession::Options::ForeignFile() {
    Options options;
    options.reuse_limit = kNoReuseLimit;
    options.create_file = false;
    options.close_on_failure = true;
    return options;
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
    const auto writes_off = [&] {
        if (!options_.follow_write_switch || files->IsDbWriteEnable()) return false;
        LoggerLog::Verbose(tag_, path + " write disable");
        return true;
    };
    if (writes_off()) return OpenResult::kWriteDisabled;
    try {
        Poco::Mutex::ScopedLock lock(mutex_);
        // The switch-off may have come while this thread waited for the lock.
        if (writes_off()) return OpenResult::kWriteDisabled;
        if (session_) {
            const int limit = options_.reuse_limit;
            if (path_ == path && (limit < 0 || reuse_count_ <= limit)) {
                if (reuse_count_ < INT_MAX) ++reuse_count_;
                return OpenResult::kOpen;
            }
            CloseLocked();
        }
        try {
            session_ = Connect(path);
            path_ = path;
            reuse_count_ = 0;
            // A file that is no database fails here already; the session
            // stays, as it does when its tables cannot be made.
            SetJournalAndSync(*session_);
            if (options_.is_outdated && options_.is_outdated(*session_)) {
                session_->close();
                session_.reset();
                if (options_.move_aside) options_.move_aside(path);
                session_ = Connect(path);
                SetJournalAndSync(*session_);
            }
            if (create_tables_) create_tables_(*session_);
        } catch (...) {
            if (options_.close_on_failure) CloseLocked();
            throw;
        }
        return OpenResult::kOpen;
    } catch (const std::exception& e) {
        {
            Poco::Mutex::ScopedLock lock(mutex_);
            last_fault_ = DatabaseManager::FaultOf(e, path);
        }
        DatabaseManager::ReportFailure(tag_, options_.open_error_level, open_error_, e, "]", true);
        return OpenResult::kFailed;
    }
}

DatabaseManager::Fault DatabaseSession::LastFault() const {
    Poco::Mutex::ScopedLock lock(mutex_);
    return last_fault_;
}

void DatabaseSession::Close() {
    Poco::Mutex::ScopedLock lock(mutex_);
    CloseLocked();
}

std::unique_ptr<Poco::Data::Session> DatabaseSession::Connect(const std::string& path) const {
    // The framework retries a failing connection until the time-out: a file
    // that is not there would hold the caller (and the class lock) that long.
    if (!options_.create_file && !DatabaseManager::IsExistFile(path)) throw Poco::FileNotFoundException(path);
    const std::string target = options_.create_file ? path : ExistingFileUri(path);
    return std::make_unique<Poco::Data::Session>(kConnector, target, Timeout().load());
}

void DatabaseSession::SetJournalAndSync(Poco::Data::Session& session) const {
    std::string mode;
    session << "PRAGMA journal_mode", Poco::Data::Keywords::into(mode), Poco::Data::Keywords::now;
    // The owner of a foreign file in WAL mode has readers of its own on it;
    // switching it would fight them for the file. Any other mode is only
    // this connection's.
    if (options_.create_file || Poco::toLower(mode) != "wal") {
        session << kJournalModePragma, Poco::Data::Keywords::into(mode), Poco::Data::Keywords::now;
    }
    session << (Synced().load() ? kSynchronousPragma : "PRAGMA synchronous=OFF"), Poco::Data::Keywords::now;
    if (options_.cache_kib > 0) {
        session << "PRAGMA cache_size=-" + std::to_string(options_.cache_kib), Poco::Data::Keywords::now;
    }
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

void DatabaseSession::SetSyncForTest(bool synced) {
    static const bool registered = [] {
        SingletonRegistry::Register([] { Synced() = true; });
        return true;
    }();
    (void)registered;
    Synced() = synced;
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
