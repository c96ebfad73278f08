#include "settings/credentialstore.h"
#include "settings/parameterfields.h"
#include "settings/settingsstore.h"
#include "settings/storedpassword.h"
#include "window/appnames.h"
#include "window/viewcontroller.h"

bool ViewController::loadSettings()
{
    SettingsStore store;
    // Written on every save: without it nothing was ever saved, and the controls keep the
    // state of the window layout. A stored false counts as present.
    if (!store.contains(sDataUsingSuppliedUrl))
        return false;
    tbSuppliedUrl.setText(store.text(sDataSuppliedUrl));
    const bool supplied = store.boolean(sDataUsingSuppliedUrl);
    rbPastedUrl.setOn(supplied);
    rbCustomUrl.setOn(!supplied);
    // The enabling and colouring that go with the unit type come from the unit-type rule,
    // which start-up applies after loading.
    const bool deluxe = store.boolean(sDataUsingDeluxeUnit);
    rbDeluxeUnit.setOn(deluxe);
    rbBasicUnit.setOn(!deluxe);
    tbServer.setText(store.text(sDataServer));
    tbCustNumber.setText(store.text(sDataCustomerNumber));
    cbApp.setText(store.text(sDataApp, appNotListed));
    if (cbApp.text() != marlixPosApp) {
        for (ControlRef* control : {&lbApplyCustNum, &tbCustNumber, &btnApplyCustNum})
            control->setHidden(true);
    }
    for (const auto& [key, field] : parameterFieldSettings(*this))
        field->setText(store.text(*key));
    ckbUseAuth.setOn(store.boolean(sDataUsingAuth));
    tbUserName.setText(store.text(sDataUsername));
    tbPassword.setText(loadPassword(CredentialStore(sDataPassword), store, sDataPassword));
    lbGeneratedUrl.setText(store.text(sDataGenUrl));
    return true;
}
