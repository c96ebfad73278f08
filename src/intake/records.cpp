#include "intake/records.h"

#include "app/console.h"

#include <QRegularExpression>

namespace {

// Record patterns are written for an engine whose "." stops at every line terminator; the
// engine here lets "." match CR, VT and FF. Rewrite each "." outside a character class so
// that a record ending in CR LF does not carry the CR into its last field.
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

QRegularExpression compile(const QString& pattern)
{
    return QRegularExpression(withLineTerminatorDot(pattern));
}

} // namespace

CallRecord CallRecord::fromGroups(const QStringList& groups, const QString& unitNumber)
{
    Q_ASSERT(groups.size() == 10);
    return {groups[0], groups[1], groups[2], groups[3], groups[4], groups[5],
            groups[6], groups[7], groups[8], groups[9], unitNumber};
}

DetailRecord DetailRecord::fromGroups(const QStringList& groups, const QString& unitNumber)
{
    Q_ASSERT(groups.size() == 3);
    return {groups[0], groups[1], groups[2], unitNumber};
}

QStringList captureGroups(const QString& pattern, const QString& text)
{
    const QRegularExpression expression = compile(pattern);
    if (!expression.isValid())
        return {};
    const QRegularExpressionMatch match = expression.match(text);
    if (!match.hasMatch())
        return {};
    QStringList groups;
    for (int group = 1; group <= expression.captureCount(); ++group)
        groups.append(match.captured(group));
    return groups;
}

QString firstMatch(const QString& pattern, const QString& text)
{
    const QRegularExpression expression = compile(pattern);
    if (!expression.isValid()) {
        printLine(QStringLiteral("invalid regex: ") + expression.errorString());
        return {};
    }
    return expression.match(text).captured(0);
}

namespace {

// Length in UTF-16 units of the character at `i`: a CR LF pair is one character of two units.
qsizetype characterLength(const QString& text, qsizetype i)
{
    return text.at(i) == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n' ? 2 : 1;
}

} // namespace

qsizetype characterCount(const QString& text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); i += characterLength(text, i))
        ++count;
    return count;
}

QString unitNumberOf(const QString& text)
{
    constexpr qsizetype first = 5;
    constexpr qsizetype length = 6;
    qsizetype begin = text.size();
    qsizetype end = text.size();
    qsizetype character = 0;
    for (qsizetype i = 0; i < text.size(); i += characterLength(text, i), ++character) {
        if (character == first)
            begin = i;
        if (character == first + length) {
            end = i;
            break;
        }
    }
    return text.sliced(begin, end - begin);
}
