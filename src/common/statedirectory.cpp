// SPDX-License-Identifier: MIT
#include "common/statedirectory.h"

#include <QDir>

using namespace Qt::StringLiterals;

QString stateDirectory()
{
    // systemd lists one folder per StateDirectory= entry; the first is ours.
    QString directory = qEnvironmentVariable("STATE_DIRECTORY").section(u':', 0, 0);
    if (directory.isEmpty()) {
        QString base = qEnvironmentVariable("XDG_STATE_HOME");
        // XDG base directories must be absolute: a relative path is ignored.
        if (base.isEmpty() || QDir::isRelativePath(base))
            base = QDir::homePath() + u"/.local/state"_s;
        directory = base + u"/cidrelay"_s;
    }
    QDir().mkpath(directory);
    return directory;
}
