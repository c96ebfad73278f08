#pragma once

#include <QString>

#include <optional>

class CredentialStore;
class SettingsStore;
class Toolkit;

// Copies the configuration between the controls, which hold it while the application runs,
// and the settings store (the password: the credential store), one setting of the key table
// after the other.
class SettingsBinding
{
public:
    SettingsBinding(Toolkit& toolkit, SettingsStore& store, const CredentialStore& credentials);
    // Without the password: a relay without a window has a source of its own for it.
    SettingsBinding(Toolkit& toolkit, SettingsStore& store);

    // Loads a saved configuration into the controls; false, changing nothing, when none was
    // ever saved.
    bool load();
    // Saves the controls; a write that fails is reported in one line. When what the credential
    // store holds is known, the store is left alone while it holds the password in the control.
    void save(const std::optional<QString>& passwordInStore = std::nullopt);

private:
    Toolkit& m_toolkit;
    SettingsStore& m_store;
    const CredentialStore* m_credentials;
};
