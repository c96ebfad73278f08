// SPDX-License-Identifier: MIT
#include "app/windowsettings.h"

#include "settings/settingsstore.h"
#include "widgets/mainwindow.h"
#include "widgets/windowplacement.h"
#include "window/settingkeys.h"

void loadWindowSettings(MainWindow& window, const SettingsStore& store)
{
    if (!restorePlacement(window, store.text(windowGeometryKey.toString())))
        fitToScreen(window);
    window.setKeepsRunningWhenClosed(store.boolean(keepRunningInTrayKey.toString()));
}

void saveWindowSettings(const MainWindow& window, SettingsStore& store)
{
    store.setText(windowGeometryKey.toString(), placementText(window));
    store.setBoolean(keepRunningInTrayKey.toString(), window.keepsRunningWhenClosed());
}
