// SPDX-License-Identifier: MIT
#include "sqlitefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sqlite3.h>

#include <future>

#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// Reads, changes, locks and write-protects SQLite files from outside the call-log code, so that
// tests can set up a fault and check the result independently. Each query or statement function
// opens a connection of its own and closes it before it returns, so no lock or descriptor stays
// behind. Those that go through openFile() end the test program when the file cannot be opened,
// whereas rowsIfAny() reports that as no result. WriteProtection and LockHolder create a condition
// that lasts as long as the object, the latter with a thread that keeps a transaction open.
sqlite3* openFile(const QString& path)
{
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        qFatal("cannot open %s: %s", qPrintable(path), sqlite3_errmsg(handle));
    return handle;
}

} // namespace

void executeOnFile(const QString& path, const QString& sql)
{
    sqlite3* handle = openFile(path);
    char* error = nullptr;
    // sqlite3_exec runs all statements of the text in turn and stops at the first that fails,
    // which ends the program here.
    if (sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK)
        qFatal("cannot run %s: %s", qPrintable(sql), error);
    sqlite3_close(handle);
}

std::optional<QString> executeAtOnce(const QString& path, const QString& sql)
{
    sqlite3* handle = openFile(path);
    // No busy handler: a lock held elsewhere fails the statement at once.
    char* error = nullptr;
    std::optional<QString> failure;
    if (sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        failure = QString::fromUtf8(error);
        // A text such as "BEGIN; INSERT ..." can fail after its first statement and leave the
        // transaction open. When none is open this statement fails too, and that result is
        // ignored.
        sqlite3_exec(handle, "ROLLBACK;", nullptr, nullptr, nullptr);
    }
    // Needed after a failure, since SQLite allocated the message, and harmless on success, when
    // the pointer is null.
    sqlite3_free(error);
    sqlite3_close(handle);
    return failure;
}

std::optional<bool> fileIsOpenHere(const QString& path)
{
    const QDir descriptors(u"/proc/self/fd"_s);
    if (!descriptors.exists())
        return std::nullopt;
    // The links under /proc/self/fd name the real file, so symbolic links in the given path have
    // to be resolved before comparing.
    const QString target = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo& descriptor :
         descriptors.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (descriptor.symLinkTarget() == target)
            return true;
    return false;
}

namespace {

// Steps through a prepared statement and copies each value, because SQLite's text pointers are
// valid only until the next step. The caller keeps the statement and finalizes it. No matching row
// gives an empty list.
QList<QList<std::optional<QString>>> rowsOf(sqlite3_stmt* statement)
{
    QList<QList<std::optional<QString>>> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        QList<std::optional<QString>> row;
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            // Checked before reading the text, so that NULL and an empty string stay different
            // results.
            if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
                row.append(std::nullopt);
                continue;
            }
            row.append(QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                sqlite3_column_bytes(statement, column)));
        }
        rows.append(row);
    }
    return rows;
}

} // namespace

QList<QList<std::optional<QString>>> rowsOfFile(const QString& path, const QString& sql)
{
    sqlite3* handle = openFile(path);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
        qFatal("cannot prepare %s: %s", qPrintable(sql), sqlite3_errmsg(handle));
    QList<QList<std::optional<QString>>> rows = rowsOf(statement);
    // The statement has to go first: sqlite3_close refuses to close a connection that still has
    // one.
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return rows;
}

std::optional<QList<QList<std::optional<QString>>>> rowsIfAny(const QString& path,
                                                              const QString& sql)
{
    sqlite3* handle = nullptr;
    std::optional<QList<QList<std::optional<QString>>>> rows;
    sqlite3_stmt* statement = nullptr;
    // The rows are filled in only when both opening and preparing succeed. A query without matches
    // then gives an empty list, which differs from no result.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READONLY,
                        nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK)
        rows = rowsOf(statement);
    // Both calls accept null, and a failed open can still leave a handle to close, so they run on
    // every path.
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return rows;
}

WriteProtection::WriteProtection(QString path) : m_path(std::move(path))
{
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    // Tries the file after taking the write permission away. If it still opens for writing, as for
    // the superuser, the immutable flag is tried. That may fail too, so callers ask holds() and
    // skip their test.
    if (!holds())
        m_immutable = setImmutable(true);
}

WriteProtection::~WriteProtection()
{
    // The flag goes first, because an immutable file also refuses a change of its permissions.
    if (m_immutable)
        setImmutable(false);
    // Leaves the file at 0600, whatever mode it had before.
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
}

bool WriteProtection::holds() const
{
    QFile file(m_path);
    return !file.open(QIODevice::ReadWrite);
}

bool WriteProtection::setImmutable([[maybe_unused]] bool on)
{
#ifdef __linux__
    // Opening for reading is enough to change the flags, and writing may already be forbidden.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // Changes one bit of the flags just read, so the file's other attributes survive. For
        // example, taking the flag off leaves every other set bit as it was.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
#else
    return false;
#endif
}

// Path and pointer are copied into the thread. The transaction text is last used before the
// promise is fulfilled, so the caller's string need not outlive the constructor.
LockHolder::LockHolder(const QString& path, const char* transaction, std::chrono::milliseconds hold)
{
    std::promise<void> holding;
    std::future<void> started = holding.get_future();
    m_thread = std::thread([this, path, transaction, hold, &holding] {
        sqlite3* handle = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &handle);
        // A program that writes the file a moment now and then gets its turn.
        sqlite3_busy_timeout(handle, 10000);
        if (sqlite3_exec(handle, transaction, nullptr, nullptr, nullptr) != SQLITE_OK)
            qFatal("cannot begin %s on %s: %s", transaction, qPrintable(path),
                   sqlite3_errmsg(handle));
        holding.set_value();
        {
            std::unique_lock lock(m_mutex);
            // The condition also covers a release that comes before the wait begins and wake-ups
            // without cause; otherwise the wait ends after the hold time.
            m_released.wait_for(lock, hold, [this] { return m_release; });
        }
        sqlite3_exec(handle, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(handle);
        // Cleared only after the commit and the close, so holding() does not report the end too
        // early.
        m_holding = false;
    });
    started.wait();
}

LockHolder::~LockHolder()
{
    release();
}

void LockHolder::release()
{
    {
        const std::lock_guard lock(m_mutex);
        m_release = true;
    }
    m_released.notify_one();
    // Makes a second call harmless, such as the destructor's after an explicit release.
    if (m_thread.joinable())
        m_thread.join();
}
