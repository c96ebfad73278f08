#include "window/controls.h"

QString controlName(Control control)
{
    switch (control) {
#define CIDRELAY_CONTROL_NAME(name)                                                                \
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
    case Control::tabView:
        return ControlKind::TabView;
    case Control::tviSupplied:
    case Control::tviCustom:
        return ControlKind::TabItem;
    case Control::rbPastedUrl:
    case Control::rbCustomUrl:
    case Control::rbBasicUnit:
    case Control::rbDeluxeUnit:
    case Control::rbIgnoreChannelExceeds:
        return ControlKind::Radio;
    case Control::ckbUseAuth:
        return ControlKind::CheckBox;
    case Control::cbApp:
        return ControlKind::ComboBox;
    case Control::stv_log:
        return ControlKind::LogView;
    default:
        break;
    }
    // The name prefix tells the kind of every other control.
    const QString name = controlName(control);
    if (name.startsWith(u"tb"))
        return ControlKind::Field;
    if (name.startsWith(u"btn"))
        return ControlKind::Button;
    return ControlKind::Label;
}
