// Loading and saving the configuration of the window's controls.
#include "settings/credentialstore.h"
#include "settings/settingsbinding.h"
#include "window/viewcontroller.h"

namespace {
// The window is closing: a credential store that does not answer must not hold it up.
constexpr std::chrono::milliseconds saveAnswerTimeout{1500};
} // namespace

bool ViewController::loadSettings()
{
    const bool loaded = SettingsBinding(m_toolkit, m_parts.settings, m_parts.passwords,
                                        CredentialStore::defaultAnswerTimeout)
                            .load();
    if (loaded && m_parts.passwords)
        m_passwordInStore = tbPassword.text();
    showCredentialsWarning();
    return loaded;
}

void ViewController::saveSettings()
{
    SettingsBinding(m_toolkit, m_parts.settings, m_parts.passwords, saveAnswerTimeout)
        .save(m_passwordInStore);
}
