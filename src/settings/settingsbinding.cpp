// SPDX-License-Identifier: MIT
#include "settings/settingsbinding.h"

#include "common/console.h"
#include "settings/settingsstore.h"
#include "settings/storedpassword.h"
#include "window/appnames.h"
#include "window/settingkeys.h"
#include "window/toolkit.h"

using namespace Qt::StringLiterals;

namespace {

// Turns `control` on or off; the partner of a radio pair gets the opposite.
void setChoice(Toolkit& toolkit, Control control, bool on)
{
    for (const RadioPair pair : {urlSourceRadios, unitTypeRadios}) {
        if (pair.first == control) {
            setRadioPair(toolkit, pair, on);
            return;
        }
    }
    toolkit.setOn(control, on);
}

} // namespace

SettingsBinding::SettingsBinding(Toolkit& toolkit, SettingsStore& store,
                                 const PasswordStore* passwords,
                                 std::chrono::milliseconds answerTimeout)
    : m_toolkit(toolkit), m_store(store), m_passwords(passwords), m_answerTimeout(answerTimeout)
{
}

bool SettingsBinding::holdsConfiguration(const SettingsStore& store)
{
    // Written on every save: without it nothing was ever saved. A stored false counts as
    // present.
    return store.contains(configurationMarkerKey.toString());
}

QString SettingsBinding::text(const SettingsStore& store, const FileSetting& setting)
{
    return store.text(setting.key.toString(), setting.absent.toString());
}

bool SettingsBinding::load()
{
    m_store.refresh();
    // Without a saved configuration the controls keep the state of the window layout.
    if (!holdsConfiguration(m_store))
        return false;
    for (const SettingKey& setting : settingKeys) {
        const QString key = setting.key.toString();
        switch (setting.type) {
        case SettingType::Text:
            m_toolkit.setText(setting.control, m_store.text(key, setting.absent.toString()));
            break;
        case SettingType::Boolean:
            // The enabling and colouring that go with the unit type come from the unit-type
            // rule, which start-up applies after loading.
            setChoice(m_toolkit, setting.control, m_store.boolean(key));
            break;
        case SettingType::Secret:
            if (m_passwords)
                m_toolkit.setText(setting.control,
                                  loadPassword(*m_passwords, m_store, key, m_answerTimeout));
            break;
        }
    }
    // The customer-number controls belong to "Marlix POS"; for it they keep the visibility the
    // window layout gives them.
    if (m_toolkit.text(Control::cbApp) != marlixPosApp) {
        for (const Control control : customerNumberControls)
            m_toolkit.setHidden(control, true);
    }
    return true;
}

void SettingsBinding::save(const std::optional<QString>& passwordInStore)
{
    for (const SettingKey& setting : settingKeys) {
        const QString key = setting.key.toString();
        switch (setting.type) {
        case SettingType::Text:
            m_store.setText(key, m_toolkit.text(setting.control));
            break;
        case SettingType::Boolean:
            m_store.setBoolean(key, m_toolkit.isOn(setting.control));
            break;
        case SettingType::Secret:
            if (m_passwords && m_toolkit.text(setting.control) != passwordInStore)
                savePassword(*m_passwords, m_store, key, m_toolkit.text(setting.control),
                             m_answerTimeout);
            break;
        }
    }
    // The configuration is lost when this write fails, so say so.
    if (!m_store.save())
        printLine(u"The settings could not be saved to %1."_s.arg(m_store.fileName()));
}
