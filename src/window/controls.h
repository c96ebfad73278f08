// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <array>

// What kind of widget the window provides for a control.
enum class ControlKind {
    // A QLineEdit. Its text is read and set through the toolkit, and it is the kind whose user
    // edits listenForEvents can report apart from changes made by the logic.
    Field,
    // A QLabel. Its text changes are reported by the toolkit's setText itself, so text put into
    // the widget directly goes unreported. It is also what controlKind returns for a value outside
    // the list.
    Label,
    // A QRadioButton, read and set by its on state. When it belongs to an exclusive button group,
    // setOn suspends that rule for the call, so turning one member on does not turn the other off.
    Radio,
    // A QCheckBox, read and set by its on state like a radio button. A click and a setOn that
    // changes the state both reach the change receiver.
    CheckBox,
    // A QPushButton or a class derived from it. Another sort of button, such as a QToolButton,
    // does not pass the kind check and would leave the control unbound.
    Button,
    // A QComboBox, whose text is that of the current entry. If the box is not editable, setting a
    // text selects the matching entry, and a text that matches none leaves the selection as it
    // was.
    ComboBox,
    // A QTabWidget. Selecting a page and listening for page changes use the tab view handed to the
    // toolkit's constructor, not the widget found by name, so both must be the same widget.
    TabView,
    // A page inside a tab view. Any widget class will do, as long as it sits in a QTabWidget as
    // one of its pages.
    TabItem,
    // A QListView. Its lines are added, marked and cleared through the toolkit's log methods;
    // text() gives an empty string for it and setText does nothing.
    LogView
};

// Every control of the main window that the logic refers to, by its layout name, with its
// kind. The paste and clear-log buttons are not listed: the logic never refers to them.
#define CIDRELAY_CONTROLS(X)                                                                       \
    /* pages and URL source */                                                                     \
    X(tabView, TabView)                                                                            \
    X(tviSupplied, TabItem)                                                                        \
    X(tviCustom, TabItem)                                                                          \
    X(rbPastedUrl, Radio)                                                                          \
    X(rbCustomUrl, Radio)                                                                          \
    /* caller-ID unit and forwarding options */                                                    \
    X(rbBasicUnit, Radio)                                                                          \
    X(rbDeluxeUnit, Radio)                                                                         \
    X(rbIgnoreChannelExceeds, Radio)                                                               \
    X(ckbUseAuth, CheckBox)                                                                        \
    X(tbUserName, Field)                                                                           \
    X(tbPassword, Field)                                                                           \
    /* supplied URL */                                                                             \
    X(tbSuppliedUrl, Field)                                                                        \
    X(cbApp, ComboBox)                                                                             \
    X(tbCustNumber, Field)                                                                         \
    X(btnApplyCustNum, Button)                                                                     \
    X(lbApplyCustNum, Label)                                                                       \
    X(btnTestSuppliedURL, Button)                                                                  \
    X(lbTestedSupplied, Label)                                                                     \
    X(lbTestOutcomeSupplied, Label)                                                                \
    /* URL builder: headers */                                                                     \
    X(lbCIDVarsHeader, Label)                                                                      \
    X(lbYourVarHeader, Label)                                                                      \
    X(lbDesHeader, Label)                                                                          \
    /* URL builder: captions */                                                                    \
    X(lbUnitNumber, Label)                                                                         \
    X(lbLine, Label)                                                                               \
    X(lbTime, Label)                                                                               \
    X(lbNumber, Label)                                                                             \
    X(lbName, Label)                                                                               \
    X(lbIO, Label)                                                                                 \
    X(lbSE, Label)                                                                                 \
    X(lbStatus, Label)                                                                             \
    X(lbDuration, Label)                                                                           \
    X(lbRings, Label)                                                                              \
    X(lbRingType, Label)                                                                           \
    /* URL builder: parameter-name fields */                                                       \
    X(tbUnitNumber, Field)                                                                         \
    X(tbLine, Field)                                                                               \
    X(tbDateTime, Field)                                                                           \
    X(tbNumber, Field)                                                                             \
    X(tbName, Field)                                                                               \
    X(tbIO, Field)                                                                                 \
    X(tbSE, Field)                                                                                 \
    X(tbStatus, Field)                                                                             \
    X(tbDuration, Field)                                                                           \
    X(tbRings, Field)                                                                              \
    X(tbRingType, Field)                                                                           \
    /* URL builder: descriptions */                                                                \
    X(lbLineD, Label)                                                                              \
    X(lbTimeD, Label)                                                                              \
    X(lbNumberD, Label)                                                                            \
    X(lbNameD, Label)                                                                              \
    X(lbIOD, Label)                                                                                \
    X(lbSED, Label)                                                                                \
    X(lbStatusD, Label)                                                                            \
    X(lbDurationD, Label)                                                                          \
    X(lbRingsD, Label)                                                                             \
    X(lbRingTypeD, Label)                                                                          \
    /* URL builder: server and generated URL */                                                    \
    X(tbServer, Field)                                                                             \
    X(lbServer, Label)                                                                             \
    X(btnGenerateUrl, Button)                                                                      \
    X(lbGeneratedUrl, Label)                                                                       \
    X(btnCopyBuiltURL, Button)                                                                     \
    X(btnTestBuiltURL, Button)                                                                     \
    X(lbTested, Label)                                                                             \
    X(lbTestOutcome, Label)                                                                        \
    /* other */                                                                                    \
    X(stv_log, LogView)                                                                            \
    X(lbDevSection, Label)

// Values run from 0 in list order: tabView is 0, tviSupplied 1, tviCustom 2. They serve as array
// indexes, so no entry may be given a value of its own. Each identifier is also the object name
// looked up in the window, so renaming an entry here means renaming the widget in the layout too.
enum class Control {
// Only the name matters here. The comma after each entry is part of the macro, since the list
// itself puts nothing between entries.
#define CIDRELAY_CONTROL_ENUM(name, kind) name,
    // The list's lines are spliced into a single one, which is why the remarks inside it are block
    // comments: a line comment would swallow all entries after it.
    CIDRELAY_CONTROLS(CIDRELAY_CONTROL_ENUM)
#undef CIDRELAY_CONTROL_ENUM
};

// Element type and size are deduced from the entries, so the array grows with the list. The
// toolkit loops over it to find the widgets and sizes its own table by it.
inline constexpr std::array allControls = {
#define CIDRELAY_CONTROL_VALUE(name, kind) Control::name,
    CIDRELAY_CONTROLS(CIDRELAY_CONTROL_VALUE)
#undef CIDRELAY_CONTROL_VALUE
};

// The control's name in the window layout.
QString controlName(Control control);
// The kind the list gives, which the toolkit checks against the widget it finds: for cbApp that is
// ComboBox, so a QLineEdit of that name would count as missing.
ControlKind controlKind(Control control);

// The two radio pairs: exactly one member of each is on, and the logic keeps it so.
struct RadioPair
{
    // The order of the members carries meaning, as the two constants below show: swapping them
    // would exchange the supplied URL with the custom one, or deluxe with basic.
    Control first;
    // On exactly when the first is off. To switch a pair through the toolkit, both members must be
    // set, because setOn does not let the button group turn the other one off.
    // rbIgnoreChannelExceeds is a radio button too, but belongs to neither pair.
    Control second;
};
// The URL source: the supplied URL (first) or the custom URL built from the fields.
inline constexpr RadioPair urlSourceRadios{Control::rbPastedUrl, Control::rbCustomUrl};
// The caller-ID unit: deluxe (first) or basic.
inline constexpr RadioPair unitTypeRadios{Control::rbDeluxeUnit, Control::rbBasicUnit};

// The pages of the tab view, by index.
inline constexpr int suppliedUrlPage = 0;
// Page indexes must follow the order of the tabs in the layout, because selectPage hands its index
// straight to the tab view. Moving a tab there means changing these numbers, while the reports of
// a selected page name the page's control and are not affected.
inline constexpr int customUrlPage = 1;

// The controls that belong to the "Marlix POS" customer number, in the order they are shown
// or hidden.
inline constexpr std::array customerNumberControls = {
    Control::btnApplyCustNum, Control::tbCustNumber, Control::lbApplyCustNum};
