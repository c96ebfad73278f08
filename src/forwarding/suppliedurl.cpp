#include "forwarding/pastedurl.h"
#include "forwarding/vendorendpoint.h"
#include "window/viewcontroller.h"

void ViewController::btnPaste_click()
{
    const std::optional<QString> text = m_toolkit.clipboardText();
    if (!text) {
        m_toolkit.showAlert(QStringLiteral("Failed"),
                            QStringLiteral("No text found in Clipboard."));
        return;
    }
    // Each pattern with the field that receives the parameter name it finds.
    const std::pair<const QString&, ControlRef&> rows[] = {{linePattern, tbLine},
                                                           {timePattern, tbDateTime},
                                                           {phonePattern, tbNumber},
                                                           {namePattern, tbName},
                                                           {ioPattern, tbIO},
                                                           {sePattern, tbSE},
                                                           {statusPattern, tbStatus},
                                                           {durationPattern, tbDuration},
                                                           {ringNumberPattern, tbRings},
                                                           {ringTypePattern, tbRingType}};
    QStringList patterns;
    for (const auto& [pattern, field] : rows)
        patterns.append(pattern);
    const std::optional<PastedUrl> pasted = splitPastedUrl(*text, patterns);
    if (!pasted) {
        m_toolkit.showAlert(QStringLiteral("Failed"),
                            QStringLiteral("Text found on Clipboard is not in correct format."));
        return;
    }
    tbServer.setText(pasted->server);
    for (qsizetype i = 0; i < pasted->names.size(); ++i)
        rows[i].second.setText(pasted->names[i]);
    m_toolkit.showAlert(QStringLiteral("Success"), QStringLiteral("Pasted Successful"));
    tbSuppliedUrl.setText(*text);
}

void ViewController::btnApplyCustNumber()
{
    rbPastedUrl.setOn(true);
    rbCustomUrl.setOn(false);
    tbSuppliedUrl.setText(customerNumberUrl(tbCustNumber.text()));
}
