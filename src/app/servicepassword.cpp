// SPDX-License-Identifier: MIT
#include "app/servicepassword.h"

#include "common/console.h"
#include "settings/passwordstore.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

// No one answers an unlock prompt for a service: a short wait.
constexpr std::chrono::seconds storeAnswerTimeout{5};

// A session's bus: named in the environment, or at its usual place.
bool sessionBusAvailable()
{
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ||
           (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") &&
            QFileInfo::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + u"/bus"_s));
}

} // namespace

QString loadServicePassword(const PasswordStore& store, bool authenticationInUse)
{
    if (const QString directory = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
        !directory.isEmpty()) {
        QFile file(directory + u"/password"_s);
        if (file.open(QIODevice::ReadOnly)) {
            QByteArray bytes = file.readAll();
            // A file written with echo ends in a line break that is no part of the password.
            if (bytes.endsWith('\n'))
                bytes.chop(bytes.endsWith("\r\n") ? 2 : 1);
            return QString::fromUtf8(bytes);
        }
    }
    QString why = u"no credential from systemd and no session with a credential store"_s;
    if (sessionBusAvailable()) {
        using Read = PasswordStore::ReadResult::Outcome;
        const PasswordStore::ReadResult stored = store.read(storeAnswerTimeout);
        if (stored.outcome == Read::Found)
            return stored.text;
        why = stored.outcome == Read::NotFound
                  ? u"no credential from systemd and none in the credential store"_s
                  : u"no credential from systemd; credential store not reachable (%1)"_s.arg(
                        stored.error);
    }
    if (authenticationInUse)
        printLine(u"No password for the authentication (%1): requests go out with an empty "
                  u"password."_s.arg(why));
    return {};
}
