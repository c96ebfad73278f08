// SPDX-License-Identifier: MIT
#include "widgets/appidentity.h"

// Looks the icon up in the theme, with the bundled SVG as fallback.
QIcon applicationIcon()
{
    return QIcon::fromTheme(desktopAppId,
                            QIcon(QStringLiteral(":/icons/%1.svg").arg(desktopAppId)));
}
