// SPDX-License-Identifier: MIT
#include "common/sqlitestatement.h"

#include <sqlite3.h>

#include <algorithm>

// Takes one compiled statement through its cycle: bind() sets the parameters, step() runs it row
// by row, row() copies the current row out, and reset() readies it for the next bind(). SQLite
// reads the bound text straight from m_bound, so these byte arrays must live as long as the
// bindings that point into them.
SqliteStatement::SqliteStatement(sqlite3* connection, const QString& sql)
{
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(connection, text.constData(), static_cast<int>(text.size()),
                           &m_statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_statement);
        // isValid() knows a failed compile by this null.
        m_statement = nullptr;
    }
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}

bool SqliteStatement::bind(const QStringList& arguments)
{
    // Kept here rather than copied by SQLite (SQLITE_STATIC): reset() lets go of them only
    // after SQLite has.
    m_bound.resize(std::max(m_bound.size(), static_cast<size_t>(arguments.size())));
    for (int index = 0; index < arguments.size(); ++index) {
        QByteArray value = arguments.at(index).toUtf8();
        // SQLite counts parameters from 1, so the argument at index 0 goes to parameter 1.
        if (sqlite3_bind_text(m_statement, index + 1, value.constData(),
                              static_cast<int>(value.size()), SQLITE_STATIC) != SQLITE_OK)
            return false;
        // Moving keeps the buffer where it is, so the address just bound stays good.
        m_bound[static_cast<size_t>(index)] = std::move(value);
    }
    return true;
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_statement);
    // sqlite3_reset() alone keeps the bindings, which would then point at the bytes cleared below.
    sqlite3_clear_bindings(m_statement);
    for (QByteArray& value : m_bound)
        value.clear();
}

SqliteStatement::Step SqliteStatement::step()
{
    switch (sqlite3_step(m_statement)) {
    case SQLITE_ROW:
        return Step::Row;
    case SQLITE_DONE:
        return Step::Done;
    default:
        return Step::Error;
    }
}

SqlRow SqliteStatement::row() const
{
    SqlRow row;
    const int count = sqlite3_column_count(m_statement);
    for (int column = 0; column < count; ++column) {
        const QString name = QString::fromUtf8(sqlite3_column_name(m_statement, column));
        // Asked before the text is fetched, since a conversion to text leaves the column's type
        // undefined.
        if (sqlite3_column_type(m_statement, column) == SQLITE_NULL) {
            row.append(name, std::nullopt);
            continue;
        }
        // Text first, then its size: an integer 42 is converted to "42" here, and the size below
        // counts those 2 bytes.
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        const int size = sqlite3_column_bytes(m_statement, column);
        row.append(name, QString::fromUtf8(bytes, size));
    }
    return row;
}
