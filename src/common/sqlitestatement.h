// SPDX-License-Identifier: MIT
#pragma once

#include "common/sqlrow.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// One prepared SQLite statement, finalized when it goes. Failures leave their code and message
// on the connection.
class SqliteStatement
{
public:
    enum class Step { Row, Done, Error };

    SqliteStatement(sqlite3* connection, const QString& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // False when the SQL text could not be compiled.
    bool isValid() const { return m_statement != nullptr; }

    // Binds the arguments in order, each as text, to the statement's parameters.
    bool bind(const QStringList& arguments);
    // Makes the statement ready to run again, without bound values.
    void reset();

    Step step();

    // The current row, after step() returned Row.
    SqlRow row() const;

private:
    sqlite3_stmt* m_statement = nullptr;
    // The bound values' bytes, which SQLite reads in place until the statement is reset.
    std::vector<QByteArray> m_bound;
};
