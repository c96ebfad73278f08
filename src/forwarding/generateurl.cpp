#include "forwarding/urlbuilder.h"
#include "window/viewcontroller.h"

void ViewController::btnGenerate_Click()
{
    rbCustomUrl.setOn(true);
    rbPastedUrl.setOn(false);
    QStringList names;
    for (const Control field : parameterNameFields)
        names.append(m_toolkit.text(field));
    lbGeneratedUrl.setText(buildUrlTemplate(tbServer.text(), names));
    lbGeneratedUrl.setTextColor(urlCurrentColor);
}
