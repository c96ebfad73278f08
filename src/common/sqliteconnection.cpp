#include "common/sqliteconnection.h"

#include "common/sqlitestatement.h"

#include <QFile>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

SqliteConnection::SqliteConnection(QString path) : m_path(std::move(path)) {}

SqliteConnection::~SqliteConnection()
{
    close();
}

bool SqliteConnection::open(OpenMode mode)
{
    if (m_handle)
        return true;
    int flags = SQLITE_OPEN_READWRITE;
    if (mode == OpenMode::CreateIfMissing)
        flags |= SQLITE_OPEN_CREATE;
    const QByteArray path = QFile::encodeName(m_path);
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
    sqlite3_busy_timeout(handle, static_cast<int>(m_busyTimeout.count()));
    m_handle = handle;
    return true;
}

void SqliteConnection::close()
{
    m_statements.clear();
    sqlite3_close_v2(m_handle);
    m_handle = nullptr;
}

void SqliteConnection::setBusyTimeout(std::chrono::milliseconds timeout)
{
    m_busyTimeout = timeout;
    if (m_handle)
        sqlite3_busy_timeout(m_handle, static_cast<int>(m_busyTimeout.count()));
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
