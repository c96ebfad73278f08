// SPDX-License-Identifier: MIT
#include "common/sqlrow.h"

// Keeps a row as name and value pairs in column order; a lookup returns the first name that
// matches.
void SqlRow::append(const QString& column, std::optional<QString> value)
{
    m_columns.append({column, std::move(value)});
}

std::optional<QString> SqlRow::text(const QString& column) const
{
    for (const auto& [name, value] : m_columns) {
        if (name.compare(column, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}
