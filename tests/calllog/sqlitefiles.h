#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Direct access to SQLite files for the call-log tests, through the C interface rather than
// the code under test.

// Runs one SQL text (possibly several statements) on the file, creating it when missing.
void executeOnFile(const QString& path, const QString& sql);

// Every row of a query on the file; SQL NULL reads as nothing.
QList<QList<std::optional<QString>>> rowsOfFile(const QString& path, const QString& sql);

// The same, for a file that another process may be making again: read-only, never created,
// and nothing when the file or the query is not (yet) there.
std::optional<QList<QList<std::optional<QString>>>> rowsIfAny(const QString& path,
                                                              const QString& sql);

// Write-protects a file while it lives. Permissions do not stop the superuser, so the file is
// then also marked immutable where the file system allows it.
class WriteProtection
{
public:
    explicit WriteProtection(QString path);
    ~WriteProtection();
    WriteProtection(const WriteProtection&) = delete;
    WriteProtection& operator=(const WriteProtection&) = delete;

    // Whether this process really can no longer open the file for writing.
    bool holds() const;

private:
    bool setImmutable(bool on);

    QString m_path;
    bool m_immutable = false;
};
