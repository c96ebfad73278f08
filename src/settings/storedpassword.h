// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <chrono>

class PasswordStore;
class SettingsStore;

// The authentication password lives only in the password store. When the store cannot be
// used, one line says so and the password is neither loaded nor saved: it is never written
// in the clear. Each call waits for the store at most `answerTimeout`.

// The stored password, or "" when there is none. A password that an earlier version kept in
// the settings under `settingsKey` is used and moved into the password store.
QString loadPassword(const PasswordStore& passwords, SettingsStore& settings,
                     const QString& settingsKey, std::chrono::milliseconds answerTimeout);

// Creates or replaces the stored password; once it is there, a copy left in the settings under
// `settingsKey` is removed.
void savePassword(const PasswordStore& passwords, SettingsStore& settings,
                  const QString& settingsKey, const QString& password,
                  std::chrono::milliseconds answerTimeout);
