// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <chrono>
#include <optional>

class PasswordStore;
class SettingsStore;
class Toolkit;
struct FileSetting;

// Copies the configuration between the controls, which hold it while the application runs,
// and the settings store (the password: the password store), one setting of the key table
// after the other. The settings that no control holds are only read, by whoever uses them.
class SettingsBinding
{
public:
    // Without a password store the password is neither loaded nor saved: a relay without a
    // window has a source of its own for it. The store gets `answerTimeout` to answer.
    SettingsBinding(Toolkit& toolkit, SettingsStore& store, const PasswordStore* passwords,
                    std::chrono::milliseconds answerTimeout);

    // Whether a configuration was ever saved in `store`.
    static bool holdsConfiguration(const SettingsStore& store);

    // The text of a setting that no control holds, as `store` holds it now.
    static QString text(const SettingsStore& store, const FileSetting& setting);

    // Loads a saved configuration into the controls; false, changing nothing, when none was
    // ever saved.
    bool load();
    // Saves the controls; a write that fails is reported in one line. When what the password
    // store holds is known, the store is left alone while it holds the password in the control.
    void save(const std::optional<QString>& passwordInStore = std::nullopt);

private:
    Toolkit& m_toolkit;
    SettingsStore& m_store;
    const PasswordStore* m_passwords;
    std::chrono::milliseconds m_answerTimeout;
};
