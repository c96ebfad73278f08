// SPDX-License-Identifier: MIT
#include "forwarding/urlbuilder.h"
#include "window/colors.h"
#include "window/viewcontroller.h"

// Builds a URL template from the server and the parameter names, in forwardingFields order; the
// warnings come last because they read the template in use.
void ViewController::btnGenerate_Click()
{
    setRadioPair(m_toolkit, urlSourceRadios, false);
    QStringList names;
    for (const ForwardingField& field : forwardingFields)
        names.append(m_toolkit.text(field.parameterField));
    lbGeneratedUrl.setText(buildUrlTemplate(tbServer.text(), names));
    lbGeneratedUrl.setTextColor(urlCurrentColor);
    showCredentialsWarning();
}
