// SPDX-License-Identifier: MIT
#include "app/windowsettings.h"

#include "ledger/retryscheduler.h"
#include "settings/settingsbinding.h"
#include "settings/settingsstore.h"
#include "widgets/mainwindow.h"
#include "widgets/windowplacement.h"
#include "window/settingkeys.h"

void loadWindowSettings(MainWindow& window, const SettingsStore& store)
{
    if (!restorePlacement(window, store.text(windowGeometryKey.toString())))
        fitToScreen(window);
    window.setKeepsRunningWhenClosed(store.boolean(keepRunningInTrayKey.toString()));
    window.setCloseQuestionAnswered(store.boolean(keepRunningAskedKey.toString()));
    // A value that cannot be used shows as "never", as the relay takes it.
    const std::optional<std::chrono::minutes> retryFor =
        RetryScheduler::retryForFrom(SettingsBinding::text(store, retryForMinutesSetting));
    window.setRetryForMinutes(int(retryFor.value_or(std::chrono::minutes(0)).count()));
}

void saveWindowSettings(const MainWindow& window, SettingsStore& store)
{
    store.setText(windowGeometryKey.toString(), placementText(window));
    store.setBoolean(keepRunningInTrayKey.toString(), window.keepsRunningWhenClosed());
    // Absent stays absent until the question is answered.
    const QString askedKey = keepRunningAskedKey.toString();
    if (window.closeQuestionAnswered() || store.contains(askedKey))
        store.setBoolean(askedKey, window.closeQuestionAnswered());
    // Absent stays absent while retries stay off.
    const QString retryKey = retryForMinutesSetting.key.toString();
    if (window.retryForMinutes() > 0 || store.contains(retryKey))
        store.setText(retryKey, QString::number(window.retryForMinutes()));
}
