// SPDX-License-Identifier: MIT
#include "settingsfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString settingsPath()
{
    return QDir(qEnvironmentVariable("XDG_CONFIG_HOME"))
        .filePath(QStringLiteral("cidrelay/cidrelay.conf"));
}

void writeSettingsFile(const QByteArray& content)
{
    writeSettingsFileAt(settingsPath(), content);
}

void writeSettingsFileAt(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size() || !file.flush())
        qFatal("cannot write the settings file");
    // QSettings keeps the files it has read in a cache that it checks by size and modification
    // time; a time never used before makes it read this content.
    static QDateTime modified = QDateTime::currentDateTimeUtc().addDays(-1);
    modified = modified.addSecs(1);
    if (!file.setFileTime(modified, QFileDevice::FileModificationTime))
        qFatal("cannot set the time of the settings file");
}

QByteArray settingsFileContent()
{
    QFile file(settingsPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
