// SPDX-License-Identifier: MIT
#include "window/controls.h"

// Expands the control list into two switches, one giving each control its identifier as its name,
// the other its kind, so a new entry needs no edit here. For tbServer they give "tbServer" and
// Field; a value outside the list gives an empty name or Label.
QString controlName(Control control)
{
    switch (control) {
#define CIDRELAY_CONTROL_NAME(name, kind)                                                          \
    case Control::name:                                                                            \
        return QStringLiteral(#name);
        CIDRELAY_CONTROLS(CIDRELAY_CONTROL_NAME)
#undef CIDRELAY_CONTROL_NAME
    }
    return {};
}

ControlKind controlKind(Control control)
{
    switch (control) {
#define CIDRELAY_CONTROL_KIND(name, kind)                                                          \
    case Control::name:                                                                            \
        return ControlKind::kind;
        CIDRELAY_CONTROLS(CIDRELAY_CONTROL_KIND)
#undef CIDRELAY_CONTROL_KIND
    }
    return ControlKind::Label;
}
