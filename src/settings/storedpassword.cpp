// SPDX-License-Identifier: MIT
#include "settings/storedpassword.h"

#include "common/console.h"
#include "settings/passwordstore.h"
#include "settings/settingsstore.h"

using namespace Qt::StringLiterals;

QString loadPassword(const PasswordStore& passwords, SettingsStore& settings,
                     const QString& settingsKey, std::chrono::milliseconds answerTimeout)
{
    using Read = PasswordStore::ReadResult::Outcome;
    const PasswordStore::ReadResult stored = passwords.read(answerTimeout);
    if (stored.outcome == Read::Found)
        return stored.text;
    if (stored.outcome == Read::Failed) {
        // Whether the store holds a password is unknown, so a copy in the settings stays
        // where it is until the store can take it.
        printLine(u"Credential store not reachable (%1): the password was not loaded."_s.arg(
            stored.error));
        return {};
    }
    if (!settings.contains(settingsKey))
        return {};
    const QString password = settings.text(settingsKey);
    if (const Outcome written = passwords.write(password, answerTimeout); !written) {
        // Removing the copy now would lose the password.
        printLine(u"Credential store not reachable (%1): the password stays in the settings "
                  u"file until it can be moved."_s.arg(written.error()));
        return password;
    }
    settings.remove(settingsKey);
    return password;
}

void savePassword(const PasswordStore& passwords, SettingsStore& settings,
                  const QString& settingsKey, const QString& password,
                  std::chrono::milliseconds answerTimeout)
{
    if (const Outcome written = passwords.write(password, answerTimeout); !written) {
        printLine(u"Credential store not reachable (%1): the password was not saved."_s.arg(
            written.error()));
        return;
    }
    settings.remove(settingsKey);
}
