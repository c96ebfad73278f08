// Loading and saving the configuration of the window's controls.
#include "settings/credentialstore.h"
#include "settings/settingsbinding.h"
#include "settings/settingsstore.h"
#include "window/viewcontroller.h"

namespace {
// The window is closing: a credential store that does not answer must not hold it up.
constexpr std::chrono::milliseconds saveAnswerTimeout{1500};
} // namespace

bool ViewController::loadSettings()
{
    SettingsStore store;
    const bool loaded = SettingsBinding(m_toolkit, store, CredentialStore(sDataPassword)).load();
    if (loaded)
        m_passwordInStore = tbPassword.text();
    return loaded;
}

void ViewController::saveSettings()
{
    SettingsStore store;
    SettingsBinding(m_toolkit, store, CredentialStore(sDataPassword, saveAnswerTimeout))
        .save(m_passwordInStore);
}
