/*
 * Copies the window's controls into the settings store and writes the file once at the end, while
 * the password goes to the credential store through savePassword().
 */
#include "app/console.h"
#include "settings/credentialstore.h"
#include "settings/parameterfields.h"
#include "settings/settingsstore.h"
#include "settings/storedpassword.h"
#include "window/viewcontroller.h"

using namespace Qt::StringLiterals;

void ViewController::saveSettings()
{
    SettingsStore store;
    store.setText(sDataSuppliedUrl, tbSuppliedUrl.text());
    // Only one radio of the pair is stored; loading sets the other to its opposite.
    store.setBoolean(sDataUsingSuppliedUrl, rbPastedUrl.isOn());
    store.setBoolean(sDataUsingDeluxeUnit, rbDeluxeUnit.isOn());
    store.setText(sDataServer, tbServer.text());
    store.setText(sDataApp, cbApp.text());
    store.setText(sDataCustomerNumber, tbCustNumber.text());
    for (const auto& [key, field] : parameterFieldSettings(*this))
        store.setText(*key, field->text());
    store.setBoolean(sDataUsingAuth, ckbUseAuth.isOn());
    store.setText(sDataUsername, tbUserName.text());
    // Comes before save() so that removing an old copy of the password from the settings reaches
    // the file in the same write.
    savePassword(CredentialStore(sDataPassword), store, sDataPassword, tbPassword.text());
    store.setText(sDataGenUrl, lbGeneratedUrl.text());
    // The configuration is lost when this write fails, so say so.
    if (!store.save())
        printLine(u"The settings could not be saved to %1."_s.arg(store.fileName()));
}
