// SPDX-License-Identifier: MIT
#include "common/privatefiles.h"

#include "common/console.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// Guards the process's files against other users: a umask covers files made later, a check reports
// a readable file that is already there, and a replacement is written to a neighbouring file and
// renamed over the old one.
void createFilesPrivately()
{
    ::umask(S_IRWXG | S_IRWXO);
}

void sayIfReadableByOthers(const QString& path, const QString& holds)
{
    const QFileInfo file(path);
    if (!file.exists() || !(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)))
        return;
    printLine(
        u"%1 holds %2 and other users may read it; \"chmod 600 %1\" makes it yours alone."_s.arg(
            path, holds));
}

Outcome replaceFilePrivately(const QString& path, const QByteArray& content)
{
    const QString next = path + u".new"_s;
    // NewOnly refuses an existing file, so one left by an interrupted run must go first.
    QFile::remove(next);
    QFile file(next);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return Outcome::failure(u"%1: %2"_s.arg(next, file.errorString()));
    // flush() hands Qt's buffer to the system and fsync() then puts it on the disk; both must
    // succeed before the rename.
    const bool written =
        file.write(content) == content.size() && file.flush() && ::fsync(file.handle()) == 0;
    // Read before close(), which resets the error string.
    const QString error = file.errorString();
    file.close();
    if (!written || std::rename(QFile::encodeName(next).constData(),
                                QFile::encodeName(path).constData()) != 0) {
        QFile::remove(next);
        return Outcome::failure(u"%1: %2"_s.arg(path, written ? u"cannot be replaced"_s : error));
    }
    return Outcome::success();
}
