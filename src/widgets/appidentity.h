// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QString>

// The application as the desktop knows it: the name of its menu entry (without ".desktop"),
// which is also the name of its icon.
inline const QString desktopAppId = QStringLiteral("org.cidrelay.cidrelay");

// The icon the installation put in the icon theme; from the program's own resources when it
// runs from the build folder.
QIcon applicationIcon();
