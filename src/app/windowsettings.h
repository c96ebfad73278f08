// SPDX-License-Identifier: MIT
#pragma once

class MainWindow;
class SettingsStore;

// The window's own settings, kept beside the configuration: its place and size, and whether
// closing it keeps the relay running. A place that no longer fits the screens is ignored.
void loadWindowSettings(MainWindow& window, const SettingsStore& store);
void saveWindowSettings(const MainWindow& window, SettingsStore& store);
