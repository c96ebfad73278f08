#pragma once

#include <QString>

#include <array>

// Every control of the main window that the logic refers to, by its layout name.
// The paste and clear-log buttons are not listed: the logic never refers to them.
#define CIDRELAY_CONTROLS(X)                                                                       \
    /* pages and URL source */                                                                     \
    X(tabView)                                                                                     \
    X(tviSupplied)                                                                                 \
    X(tviCustom)                                                                                   \
    X(rbPastedUrl)                                                                                 \
    X(rbCustomUrl)                                                                                 \
    /* caller-ID unit and forwarding options */                                                    \
    X(rbBasicUnit)                                                                                 \
    X(rbDeluxeUnit)                                                                                \
    X(rbIgnoreChannelExceeds)                                                                      \
    X(ckbUseAuth)                                                                                  \
    X(tbUserName)                                                                                  \
    X(tbPassword)                                                                                  \
    /* supplied URL */                                                                             \
    X(tbSuppliedUrl)                                                                               \
    X(cbApp)                                                                                       \
    X(tbCustNumber)                                                                                \
    X(btnApplyCustNum)                                                                             \
    X(lbApplyCustNum)                                                                              \
    X(btnTestSuppliedURL)                                                                          \
    X(lbTestedSupplied)                                                                            \
    /* URL builder: headers */                                                                     \
    X(lbCIDVarsHeader)                                                                             \
    X(lbYourVarHeader)                                                                             \
    X(lbDesHeader)                                                                                 \
    /* URL builder: captions */                                                                    \
    X(lbUnitNumber)                                                                                \
    X(lbLine)                                                                                      \
    X(lbTime)                                                                                      \
    X(lbNumber)                                                                                    \
    X(lbName)                                                                                      \
    X(lbIO)                                                                                        \
    X(lbSE)                                                                                        \
    X(lbStatus)                                                                                    \
    X(lbDuration)                                                                                  \
    X(lbRings)                                                                                     \
    X(lbRingType)                                                                                  \
    /* URL builder: parameter-name fields */                                                       \
    X(tbUnitNumber)                                                                                \
    X(tbLine)                                                                                      \
    X(tbDateTime)                                                                                  \
    X(tbNumber)                                                                                    \
    X(tbName)                                                                                      \
    X(tbIO)                                                                                        \
    X(tbSE)                                                                                        \
    X(tbStatus)                                                                                    \
    X(tbDuration)                                                                                  \
    X(tbRings)                                                                                     \
    X(tbRingType)                                                                                  \
    /* URL builder: descriptions */                                                                \
    X(lbLineD)                                                                                     \
    X(lbTimeD)                                                                                     \
    X(lbNumberD)                                                                                   \
    X(lbNameD)                                                                                     \
    X(lbIOD)                                                                                       \
    X(lbSED)                                                                                       \
    X(lbStatusD)                                                                                   \
    X(lbDurationD)                                                                                 \
    X(lbRingsD)                                                                                    \
    X(lbRingTypeD)                                                                                 \
    /* URL builder: server and generated URL */                                                    \
    X(tbServer)                                                                                    \
    X(lbServer)                                                                                    \
    X(btnGenerateUrl)                                                                              \
    X(lbGeneratedUrl)                                                                              \
    X(btnCopyBuiltURL)                                                                             \
    X(btnTestBuiltURL)                                                                             \
    X(lbTested)                                                                                    \
    /* other */                                                                                    \
    X(stv_log)                                                                                     \
    X(lbDevSection)

enum class Control {
#define CIDRELAY_CONTROL_ENUM(name) name,
    CIDRELAY_CONTROLS(CIDRELAY_CONTROL_ENUM)
#undef CIDRELAY_CONTROL_ENUM
};

inline constexpr std::array allControls = {
#define CIDRELAY_CONTROL_VALUE(name) Control::name,
    CIDRELAY_CONTROLS(CIDRELAY_CONTROL_VALUE)
#undef CIDRELAY_CONTROL_VALUE
};

// The builder fields: their user edits reach the controller, in this order.
inline constexpr std::array builderFields = {
    Control::tbServer,   Control::tbLine,  Control::tbDateTime, Control::tbNumber,
    Control::tbName,     Control::tbIO,    Control::tbSE,       Control::tbStatus,
    Control::tbDuration, Control::tbRings, Control::tbRingType, Control::tbUnitNumber};

// The parameter-name fields of the URL builder, in the order of its rows.
inline constexpr std::array parameterNameFields = {
    Control::tbUnitNumber, Control::tbLine,  Control::tbDateTime, Control::tbNumber,
    Control::tbName,       Control::tbIO,    Control::tbSE,       Control::tbStatus,
    Control::tbDuration,   Control::tbRings, Control::tbRingType};

// The rows that apply to the deluxe unit only: their parameter-name fields, and their
// descriptions and captions.
inline constexpr std::array deluxeParameterFields = {Control::tbIO,     Control::tbSE,
                                                     Control::tbStatus, Control::tbDuration,
                                                     Control::tbRings,  Control::tbRingType};
inline constexpr std::array deluxeRowLabels = {
    Control::lbIOD,    Control::lbSED,       Control::lbStatusD, Control::lbDurationD,
    Control::lbRingsD, Control::lbRingTypeD, Control::lbIO,      Control::lbSE,
    Control::lbStatus, Control::lbDuration,  Control::lbRings,   Control::lbRingType};

// The control's name in the window layout.
QString controlName(Control control);

// What kind of widget the layout must provide for a control.
enum class ControlKind {
    Field,
    Label,
    Radio,
    CheckBox,
    Button,
    ComboBox,
    TabView,
    TabItem,
    LogView
};
ControlKind controlKind(Control control);
