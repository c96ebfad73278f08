#include "forwarding/urlbuilder.h"
#include "window/viewcontroller.h"

void ViewController::btnGenerate_Click()
{
    rbCustomUrl.setOn(true);
    rbPastedUrl.setOn(false);
    const QStringList names = {tbUnitNumber.text(), tbLine.text(),    tbDateTime.text(),
                               tbNumber.text(),     tbName.text(),    tbIO.text(),
                               tbSE.text(),         tbStatus.text(),  tbDuration.text(),
                               tbRings.text(),      tbRingType.text()};
    lbGeneratedUrl.setText(buildUrlTemplate(tbServer.text(), names));
    lbGeneratedUrl.setTextColor(urlCurrentColor);
}
