// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QWidget;

// Where the application keeps what it stores, as the About box shows it.
struct StoragePaths
{
    QString settingsFile;
    QString callLogFile;
};

// The About box's text: version, licence and the paths.
QString aboutText(const StoragePaths& paths);
// Shows the About box until it is closed; its copy button puts the paths on the clipboard.
void showAboutBox(QWidget* parent, const StoragePaths& paths);
