// SPDX-License-Identifier: MIT
#include "common/textpattern.h"

#include "common/console.h"

namespace {

// Rewrites each "." outside a character class as a class that excludes the line terminators.
QString withLineTerminatorDot(const QString& pattern)
{
    // For example, a.[.]\. becomes a[^\n\x{0B}\f\r][.]\. because only its first dot is neither
    // escaped nor inside a class.
    static const QString anyButTerminator = QStringLiteral(R"([^\n\x{0B}\f\r])");
    QString result;
    result.reserve(pattern.size());
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        // An escaped pair is copied whole, inside a class or out: \. stays a literal dot, \[ opens
        // no class and \] ends none. A lone backslash at the end is copied as it is, and the
        // expression then does not compile.
        if (c == u'\\' && i + 1 < pattern.size()) {
            result += c;
            result += pattern.at(++i);
            continue;
        }
        if (inClass) {
            if (c == u']')
                inClass = false;
            result += c;
            continue;
        }
        if (c == u'[') {
            inClass = true;
            result += c;
            // A "]" right after "[" or "[^" is a member of the class, not its end.
            if (i + 1 < pattern.size() && pattern.at(i + 1) == u'^')
                result += pattern.at(++i);
            if (i + 1 < pattern.size() && pattern.at(i + 1) == u']')
                result += pattern.at(++i);
            continue;
        }
        if (c == u'.')
            result += anyButTerminator;
        else
            result += c;
    }
    return result;
}

} // namespace

// The count is read from m_expression, which is declared first in the class and so is built first.
// For a pattern that does not compile it is -1, but match() returns before using it.
TextPattern::TextPattern(const QString& pattern)
    : m_expression(withLineTerminatorDot(pattern)), m_captureCount(m_expression.captureCount())
{
    m_expression.optimize();
}

std::optional<TextPattern::Match> TextPattern::match(const QString& text) const
{
    if (!isValid())
        return std::nullopt;
    const QRegularExpressionMatch found = m_expression.match(text);
    if (!found.hasMatch())
        return std::nullopt;
    Match result{found.captured(0), found.capturedStart(0), {}};
    result.groups.reserve(m_captureCount);
    // A group that took no part in the match is added as a null string, so group n is found at
    // index n - 1 whatever matched.
    for (int group = 1; group <= m_captureCount; ++group)
        result.groups.append(found.captured(group));
    return result;
}

QStringList TextPattern::captureGroups(const QString& text) const
{
    const std::optional<Match> found = match(text);
    return found ? found->groups : QStringList();
}

QString TextPattern::firstMatch(const QString& text) const
{
    if (!isValid()) {
        printLine(QStringLiteral("invalid regex: ") + errorString());
        return {};
    }
    // Without a match, captured(0) is a null string, which serves as the "" promised.
    return m_expression.match(text).captured(0);
}

QStringList captureGroups(const QString& pattern, const QString& text)
{
    // The pattern is rewritten and compiled on each call; a TextPattern kept by the caller pays
    // for that once.
    return TextPattern(pattern).captureGroups(text);
}

QString firstMatch(const QString& pattern, const QString& text)
{
    return TextPattern(pattern).firstMatch(text);
}
