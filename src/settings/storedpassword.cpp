#include "settings/storedpassword.h"

#include "common/console.h"
#include "settings/credentialstore.h"
#include "settings/settingsstore.h"

using namespace Qt::StringLiterals;

QString loadPassword(const CredentialStore& credentials, SettingsStore& settings,
                     const QString& settingsKey)
{
    using Read = CredentialStore::ReadResult::Outcome;
    const CredentialStore::ReadResult stored = credentials.read();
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
    if (const Outcome written = credentials.write(password); !written) {
        // Removing the copy now would lose the password.
        printLine(u"Credential store not reachable (%1): the password stays in the settings "
                  u"file until it can be moved."_s.arg(written.error()));
        return password;
    }
    settings.remove(settingsKey);
    return password;
}

void savePassword(const CredentialStore& credentials, SettingsStore& settings,
                  const QString& settingsKey, const QString& password)
{
    if (const Outcome written = credentials.write(password); !written) {
        printLine(u"Credential store not reachable (%1): the password was not saved."_s.arg(
            written.error()));
        return;
    }
    settings.remove(settingsKey);
}
