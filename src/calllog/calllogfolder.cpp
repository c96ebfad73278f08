// SPDX-License-Identifier: MIT
#include "calllog/calllogfolder.h"

#include "common/console.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

// Takes the absolute folder from the file's path and creates it, missing parents included, only
// when nothing exists there; a folder already present passes without a line.
bool makeCallLogFolder(const QString& file)
{
    const QString folder = QFileInfo(file).absolutePath();
    if (QFileInfo::exists(folder))
        return true;
    if (!QDir().mkpath(folder)) {
        printLine(u"Could not create the folder %1 for the call log."_s.arg(folder));
        return false;
    }
    printLine(u"Created the folder %1 for the call log."_s.arg(folder));
    return true;
}
