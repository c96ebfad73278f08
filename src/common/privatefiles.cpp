// SPDX-License-Identifier: MIT
#include "common/privatefiles.h"

#include "common/console.h"

#include <QFileInfo>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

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
