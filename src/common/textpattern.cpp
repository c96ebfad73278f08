#include "common/textpattern.h"

#include "common/console.h"

namespace {

// Rewrites each "." outside a character class as a class that excludes the line terminators.
QString withLineTerminatorDot(const QString& pattern)
{
    static const QString anyButTerminator = QStringLiteral(R"([^\n\x{0B}\f\r])");
    QString result;
    result.reserve(pattern.size());
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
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

TextPattern::TextPattern(const QString& pattern) : m_expression(withLineTerminatorDot(pattern))
{
    m_expression.optimize();
}

QStringList TextPattern::captureGroups(const QString& text) const
{
    if (!isValid())
        return {};
    const QRegularExpressionMatch match = m_expression.match(text);
    if (!match.hasMatch())
        return {};
    QStringList groups;
    for (int group = 1; group <= m_expression.captureCount(); ++group)
        groups.append(match.captured(group));
    return groups;
}

QString TextPattern::firstMatch(const QString& text) const
{
    if (!isValid()) {
        printLine(QStringLiteral("invalid regex: ") + errorString());
        return {};
    }
    return m_expression.match(text).captured(0);
}

QStringList captureGroups(const QString& pattern, const QString& text)
{
    return TextPattern(pattern).captureGroups(text);
}

QString firstMatch(const QString& pattern, const QString& text)
{
    return TextPattern(pattern).firstMatch(text);
}
