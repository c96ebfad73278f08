#pragma once

#include <QString>

class CredentialStore;
class SettingsStore;

// The authentication password lives only in the credential store. When the store cannot be
// used, one line says so and the password is neither loaded nor saved: it is never written
// in the clear.

// The stored password, or "" when there is none. A password that an earlier version kept in
// the settings under `settingsKey` is used and moved into the credential store.
QString loadPassword(const CredentialStore& credentials, SettingsStore& settings,
                     const QString& settingsKey);

// Creates or replaces the stored password; once it is there, a copy left in the settings under
// `settingsKey` is removed.
void savePassword(const CredentialStore& credentials, SettingsStore& settings,
                  const QString& settingsKey, const QString& password);
