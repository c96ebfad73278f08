// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// The settings file of cidrelay inside the test's temporary XDG_CONFIG_HOME, as a user or an
// installer would write it.
QString settingsPath();
// Replaces the file with `content`.
void writeSettingsFile(const QByteArray& content);
// The file's bytes; empty when there is no file.
QByteArray settingsFileContent();
