// SPDX-License-Identifier: MIT
#pragma once

class MainWindow;
class SettingsStore;

// The window's own settings, kept beside the configuration: its place and size, whether
// closing it keeps the relay running and whether the user was asked that. A place that no
// longer fits the screens is ignored.
void loadWindowSettings(MainWindow& window, const SettingsStore& store);
void saveWindowSettings(const MainWindow& window, SettingsStore& store);
