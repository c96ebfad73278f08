// Runs the settings code in a process of its own, so a test can give it an environment in
// which the credential store is out of reach or hangs. Lines printed by the code go to
// standard output; the loaded password goes to standard error as "tbPassword=<text>".
//
//   settingsprobe save PASSWORD   saveSettings with PASSWORD in tbPassword
//   settingsprobe load            loadSettings
//   settingsprobe read MILLISECONDS   the password load with this bound on the wait
#include "recordingtoolkit.h"
#include "settings/credentialstore.h"
#include "settings/settingsstore.h"
#include "settings/storedpassword.h"
#include "window/viewcontroller.h"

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
    ViewController controller(toolkit);
    if (command == u"save" && arguments.size() == 3) {
        toolkit.setText(Control::tbPassword, arguments.at(2));
        controller.saveSettings();
    } else if (command == u"load" && arguments.size() == 2) {
        controller.loadSettings();
    } else if (command == u"read" && arguments.size() == 3) {
        SettingsStore settings;
        const CredentialStore credentials(controller.sDataPassword,
                                          std::chrono::milliseconds(arguments.at(2).toInt()));
        toolkit.setText(Control::tbPassword,
                        loadPassword(credentials, settings, controller.sDataPassword));
    } else {
        std::fprintf(stderr, "usage: settingsprobe save PASSWORD | load | read MILLISECONDS\n");
        return 2;
    }
    std::fprintf(stderr, "tbPassword=%s\n", toolkit.text(Control::tbPassword).toUtf8().constData());
    return 0;
}
