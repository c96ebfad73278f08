// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QWidget;

// Where the application keeps what it stores, as the About box and the help show it.
struct StoragePaths
{
    QString settingsFile;
    QString callLogFile;
    // Empty when the relay keeps no delivery ledger.
    QString deliveryLedgerFile;
};

// The paths, one line each.
QString pathLines(const StoragePaths& paths);
// The About box's text: version, licence and the paths.
QString aboutText(const StoragePaths& paths);
// Shows the About box until it is closed; its copy button puts the paths on the clipboard, and
// "About Qt" tells of the toolkit.
void showAboutBox(QWidget* parent, const StoragePaths& paths);
