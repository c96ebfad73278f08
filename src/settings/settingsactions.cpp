// Loading and saving the configuration of the window's controls.
#include "settings/credentialstore.h"
#include "settings/settingsbinding.h"
#include "settings/settingsstore.h"
#include "window/viewcontroller.h"

bool ViewController::loadSettings()
{
    SettingsStore store;
    return SettingsBinding(m_toolkit, store, CredentialStore(sDataPassword)).load();
}

void ViewController::saveSettings()
{
    SettingsStore store;
    SettingsBinding(m_toolkit, store, CredentialStore(sDataPassword)).save();
}
