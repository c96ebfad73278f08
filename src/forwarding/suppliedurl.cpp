// SPDX-License-Identifier: MIT
#include "forwarding/pastedurl.h"
#include "forwarding/vendorendpoint.h"
#include "window/viewcontroller.h"

// Fills the URL fields from text the user supplies: one handler splits a URL from the clipboard
// into server and parameter names, the other builds a URL from the customer number. Both write
// tbSuppliedUrl, and a paste that fails returns before any field changes.
void ViewController::btnPaste_click()
{
    const std::optional<QString> text = m_toolkit.clipboardText();
    if (!text) {
        m_toolkit.showAlert(QStringLiteral("Failed"),
                            QStringLiteral("No text found in Clipboard."));
        return;
    }
    // The fields that receive the parameter names the patterns find, in pattern order.
    QStringList patterns;
    // Grows in step with patterns, so the name found for pattern i belongs to fields[i]; a field
    // that is not pasted is left out of both.
    QList<Control> fields;
    for (const ForwardingField& field : forwardingFields) {
        if (!field.pasted)
            continue;
        patterns.append(parameterNamePattern(field));
        fields.append(field.parameterField);
    }
    const std::optional<PastedUrl> pasted = splitPastedUrl(*text, patterns);
    if (!pasted) {
        m_toolkit.showAlert(QStringLiteral("Failed"),
                            QStringLiteral("Text found on Clipboard is not in correct format."));
        return;
    }
    tbServer.setText(pasted->server);
    for (qsizetype i = 0; i < pasted->names.size(); ++i)
        m_toolkit.setText(fields[i], pasted->names[i]);
    m_toolkit.showAlert(QStringLiteral("Success"), QStringLiteral("Pasted Successful"));
    tbSuppliedUrl.setText(*text);
}

void ViewController::btnApplyCustNumber()
{
    setRadioPair(m_toolkit, urlSourceRadios, true);
    tbSuppliedUrl.setText(customerNumberUrl(tbCustNumber.text()));
}
