// SPDX-License-Identifier: MIT
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

// A regular expression of the record and parameter-name vocabularies, compiled once. Its "."
// never matches a line terminator (LF, VT, FF, CR), as in the engine the patterns were
// written for, so a record ending in CR LF does not carry the CR into its last field.
class TextPattern
{
public:
    explicit TextPattern(const QString& pattern);

    bool isValid() const { return m_expression.isValid(); }
    QString errorString() const { return m_expression.errorString(); }

    struct Match
    {
        // The whole match and where it starts in the text searched.
        QString text;
        qsizetype start = 0;
        // The texts of capture groups 1..N.
        QStringList groups;
    };
    // The first match in `text`; nothing when there is none or the pattern does not compile.
    std::optional<Match> match(const QString& text) const;

    // The texts of capture groups 1..N of the first match in `text`; empty when there is no
    // match, the pattern has no groups or does not compile.
    QStringList captureGroups(const QString& text) const;
    // The whole first match in `text`, "" when none. A pattern that does not compile prints
    // one line and gives "".
    QString firstMatch(const QString& text) const;

private:
    QRegularExpression m_expression;
    // Asked of the expression once: each asking takes a lock.
    int m_captureCount = 0;
};

// The same, for a pattern used once.
QStringList captureGroups(const QString& pattern, const QString& text);
QString firstMatch(const QString& pattern, const QString& text);
