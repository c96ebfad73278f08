// SPDX-License-Identifier: MIT
#include "calllog/spoolfile.h"

#include "common/console.h"
#include "common/privatefiles.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

// How much of a line that is no record is shown.
constexpr qsizetype shownLength = 300;

// Strict on purpose of the nine columns: a missing or non-text value makes the whole line no
// record, while further names in the object are ignored. Text that is not JSON gives a null
// document and fails the first test.
std::optional<LoggedCall> recordOf(const QByteArray& line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    LoggedCall call;
    for (const CallLogColumn& column : callLogColumns) {
        const QJsonValue value = object.value(QString::fromUtf16(column.name));
        if (!value.isString())
            return std::nullopt;
        call.*column.value = value.toString();
    }
    return call;
}

} // namespace

SpoolFile::SpoolFile(QString path) : m_path(std::move(path)) {}

bool SpoolFile::exists() const
{
    return QFile::exists(m_path);
}

QList<LoggedCall> SpoolFile::read() const
{
    QFile file(m_path);
    // The caller gets an empty list here, just as for an empty file; only the printed line tells
    // them apart.
    if (!file.open(QIODevice::ReadOnly)) {
        printLine(u"The records kept in %1 cannot be read: %2"_s.arg(m_path, file.errorString()));
        return {};
    }
    QList<LoggedCall> calls;
    while (!file.atEnd()) {
        // Takes off the line end, so a blank line becomes empty and is skipped without a message.
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty())
            continue;
        if (const std::optional<LoggedCall> call = recordOf(line))
            calls.append(*call);
        else
            printLine(u"A line of %1 holds no record and is left out: %2"_s.arg(
                m_path, QString::fromUtf8(line.left(shownLength))));
    }
    return calls;
}

// The text is put together in memory first and handed over whole. An empty list leaves an empty
// file, not a missing one; remove() is for that.
Outcome SpoolFile::write(const QList<LoggedCall>& calls) const
{
    QByteArray lines;
    for (const LoggedCall& call : calls)
        lines += recordText(call).toUtf8() + '\n';
    return replaceFilePrivately(m_path, lines);
}

void SpoolFile::remove() const
{
    QFile::remove(m_path);
}

// Compact JSON has no line breaks of its own and escapes those inside values, so a record stays on
// one line, as read() needs.
QString SpoolFile::recordText(const LoggedCall& call)
{
    QJsonObject object;
    for (const CallLogColumn& column : callLogColumns)
        object.insert(QString::fromUtf16(column.name), call.*column.value);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}
