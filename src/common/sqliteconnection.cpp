// SPDX-License-Identifier: MIT
#include "common/sqliteconnection.h"

#include "common/sqlitestatement.h"

#include <QFile>

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <thread>

using namespace Qt::StringLiterals;

SqliteConnection::SqliteConnection(QString path, const std::atomic<Clock::rep>* waitLimit,
                                   std::chrono::milliseconds lockWait)
    : m_path(std::move(path)), m_waitLimit(waitLimit), m_lockWait(lockWait)
{
}

SqliteConnection::~SqliteConnection()
{
    close();
}

bool SqliteConnection::open(OpenMode mode)
{
    if (m_handle)
        return true;
    // Before SQLite's first use: no count of its memory, which takes a lock for every
    // allocation; nothing here reads it.
    [[maybe_unused]] static const int memoryNotCounted = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    // A connection is used by one thread at a time (its owner sees to that), so SQLite need
    // not lock it for every call.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (mode == OpenMode::CreateIfMissing)
        flags |= SQLITE_OPEN_CREATE;
    const QByteArray path = QFile::encodeName(m_path);
    // Taken before the file is opened: a file replaced in between is seen as replaced later.
    const std::optional<FileIdentity> file = identityOf(path);
    sqlite3* handle = nullptr;
    const int result = sqlite3_open_v2(path.constData(), &handle, flags, nullptr);
    if (result != SQLITE_OK) {
        m_errorCode = handle ? sqlite3_errcode(handle) : result;
        m_errorMessage = handle ? QString::fromUtf8(sqlite3_errmsg(handle))
                                : QString::fromUtf8(sqlite3_errstr(result));
        sqlite3_close_v2(handle);
        return false;
    }
    // Another program reading the file (a backup, someone looking with sqlite3) or writing
    // briefly delays a statement instead of failing it.
    sqlite3_busy_handler(handle, &SqliteConnection::waitForLock, this);
    m_handle = handle;
    m_openedFile = file ? file : identityOf(path);
    return true;
}

std::optional<SqliteConnection::FileIdentity> SqliteConnection::identityOf(const QByteArray& path)
{
    struct stat status = {};
    if (::stat(path.constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<quint64>(status.st_dev), static_cast<quint64>(status.st_ino),
                        static_cast<quint32>(status.st_mode), static_cast<quint32>(status.st_uid),
                        static_cast<quint32>(status.st_gid)};
}

bool SqliteConnection::opensSameFile() const
{
    return m_handle && m_openedFile && identityOf(QFile::encodeName(m_path)) == m_openedFile;
}

int SqliteConnection::waitForLock(void* connection, int attempts)
{
    auto* self = static_cast<SqliteConnection*>(connection);
    const Clock::time_point now = Clock::now();
    if (attempts == 0)
        self->m_waitingSince = now;
    Clock::time_point end = self->m_waitingSince + self->m_lockWait;
    if (self->m_waitLimit)
        end = std::min(end, Clock::time_point(Clock::duration(self->m_waitLimit->load())));
    if (now >= end)
        return 0;
    // Short naps at first, as SQLite's own busy timeout takes them, so a brief lock costs
    // little; a limit moved from elsewhere is seen within the longest nap.
    static constexpr std::array<std::chrono::milliseconds, 7> naps = {
        std::chrono::milliseconds(1),  std::chrono::milliseconds(2),  std::chrono::milliseconds(5),
        std::chrono::milliseconds(10), std::chrono::milliseconds(15), std::chrono::milliseconds(20),
        std::chrono::milliseconds(25)};
    const auto nap = naps[static_cast<size_t>(std::min<int>(attempts, naps.size() - 1))];
    std::this_thread::sleep_for(std::min<Clock::duration>(nap, end - now));
    return 1;
}

void SqliteConnection::close()
{
    m_statements.clear();
    sqlite3_close_v2(m_handle);
    m_handle = nullptr;
    m_openedFile.reset();
}

SqliteStatement* SqliteConnection::prepared(const QString& sql, const QStringList& arguments)
{
    if (!m_handle) {
        noteNotOpen();
        return nullptr;
    }
    std::shared_ptr<SqliteStatement>& statement = m_statements[sql];
    if (!statement) {
        statement = std::make_shared<SqliteStatement>(m_handle, sql);
        if (!statement->isValid()) {
            noteError();
            m_statements.remove(sql);
            return nullptr;
        }
    }
    if (!statement->bind(arguments)) {
        noteError();
        statement->reset();
        return nullptr;
    }
    return statement.get();
}

bool SqliteConnection::execute(const QString& sql, const QStringList& arguments)
{
    SqliteStatement* statement = prepared(sql, arguments);
    if (!statement)
        return false;
    SqliteStatement::Step step;
    do {
        step = statement->step();
    } while (step == SqliteStatement::Step::Row);
    if (step == SqliteStatement::Step::Error)
        noteError();
    // Ready for its next use, and holding nothing meanwhile.
    statement->reset();
    return step != SqliteStatement::Step::Error;
}

std::optional<QList<SqlRow>> SqliteConnection::query(const QString& sql,
                                                     const QStringList& arguments)
{
    SqliteStatement* statement = prepared(sql, arguments);
    if (!statement)
        return std::nullopt;
    std::optional<QList<SqlRow>> rows(std::in_place);
    SqliteStatement::Step step;
    while ((step = statement->step()) == SqliteStatement::Step::Row)
        rows->append(statement->row());
    if (step == SqliteStatement::Step::Error) {
        noteError();
        rows.reset();
    }
    statement->reset();
    return rows;
}

QString SqliteConnection::lastError() const
{
    return u"SQLite error %1 (%2): %3"_s.arg(m_errorCode)
        .arg(QString::fromUtf8(sqlite3_errstr(m_errorCode)), m_errorMessage);
}

void SqliteConnection::noteError()
{
    m_errorCode = sqlite3_errcode(m_handle);
    m_errorMessage = QString::fromUtf8(sqlite3_errmsg(m_handle));
}

void SqliteConnection::noteNotOpen()
{
    m_errorCode = SQLITE_MISUSE;
    m_errorMessage = u"the database is not open"_s;
}
