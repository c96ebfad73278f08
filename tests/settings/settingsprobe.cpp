// SPDX-License-Identifier: MIT
// Runs the settings code in a process of its own, so a test can give it an environment in
// which the credential store is out of reach or hangs. Lines printed by the code go to
// standard output; the loaded password goes to standard error as "tbPassword=<text>".
//
//   settingsprobe save PASSWORD   saves the settings with PASSWORD in tbPassword
//   settingsprobe load            loads the settings
//   settingsprobe read MILLISECONDS   the password load with this bound on the wait
#include "recordingtoolkit.h"
#include "settings/credentialstore.h"
#include "settings/settingsbinding.h"
#include "settings/settingsstore.h"
#include "settings/storedpassword.h"
#include "window/settingkeys.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const QString command = arguments.value(1);
    RecordingToolkit toolkit;
    SettingsStore settings;
    const QString key = settingKeyOf(Control::tbPassword);
    const CredentialStore credentials(key);
    if (command == u"save" && arguments.size() == 3) {
        toolkit.setText(Control::tbPassword, arguments.at(2));
        SettingsBinding(toolkit, settings, &credentials, CredentialStore::defaultAnswerTimeout)
            .save();
    } else if (command == u"load" && arguments.size() == 2) {
        SettingsBinding(toolkit, settings, &credentials, CredentialStore::defaultAnswerTimeout)
            .load();
    } else if (command == u"read" && arguments.size() == 3) {
        toolkit.setText(Control::tbPassword,
                        loadPassword(credentials, settings, key,
                                     std::chrono::milliseconds(arguments.at(2).toInt())));
    } else {
        std::fprintf(stderr, "usage: settingsprobe save PASSWORD | load | read MILLISECONDS\n");
        return 2;
    }
    std::fprintf(stderr, "tbPassword=%s\n", toolkit.text(Control::tbPassword).toUtf8().constData());
    return 0;
}
