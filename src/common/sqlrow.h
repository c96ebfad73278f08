// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// One row of a query result: each column's name and its value as text.
class SqlRow
{
public:
    void append(const QString& column, std::optional<QString> value);

    // The value of the named column; nothing for SQL NULL or a column the row lacks. Names
    // compare without regard to case, as SQL names do.
    std::optional<QString> text(const QString& column) const;

private:
    QList<std::pair<QString, std::optional<QString>>> m_columns;
};
